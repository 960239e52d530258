// The download URL rules: a URL is used only when it is already canonical, HTTPS, on an origin of
// the trust policy, with a safe path ending in the expected file name.
#pragma once

#include <string_view>

#include "common/result.h"
#include "release/policy.h"

namespace tarnwhistle::release {

// Checks, in this order, with the first failure as the result: at most 2048 bytes of 0x21-0x7E
// without % ? # \ ("Noncanonical URL"); "https://" prefix ("HTTPS required"); a '/' after the
// origin ("URL path required"); the origin listed in the policy ("Origin refused"); the path
// after that '/' passes safe_fs::check_entry_path (its texts); the last path segment equals
// `expected_name` ("Unexpected URL filename"); the URL parses ("Invalid URL"); its serialisation
// is the input and it has no user name or password ("URL normalization refused").
// Changes nothing: a URL that passes is used exactly as written.
[[nodiscard]] Status check_url(std::string_view url, std::string_view expected_name,
                               const Policy& policy);

}  // namespace tarnwhistle::release
