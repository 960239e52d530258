// The Content-Security-Policy header of an HTML page: the configured policy with the page's
// hashes added to "script-src" (and "style-src" for style hashes).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/web_assets.h"

namespace tarnwhistle::shell {

// Splits `configured` at ";" into directives (each trimmed, split at spaces: name, then sources).
// For each kind that has at least one hash, its directive is created when missing, gains
// "'self'" unless present, and then the hashes in order. The result joins each directive's name
// and sources with single spaces, and the directives with "; ". Empty directives are dropped.
[[nodiscard]] std::string content_security_policy(std::string_view configured,
                                                  std::span<const PolicyHash> hashes);

}  // namespace tarnwhistle::shell
