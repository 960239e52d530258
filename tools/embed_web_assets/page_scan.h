// Finds what the security policy would have to admit by hash in an HTML page: script elements
// with a body of their own and event-handler attributes. The page keeps all its code in files,
// so the embedder refuses any page that holds one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle::tools {

// The first inline script of `html`, described for the build log ("line 12: <script> without
// src"), or nothing when the page holds none. Comments are skipped; the bodies of script and
// style elements are not read as markup.
[[nodiscard]] std::optional<std::string> find_inline_script(std::string_view html);

}  // namespace tarnwhistle::tools
