// UTF-8 validity, as every text rule that works on bytes needs it.
#pragma once

#include <string_view>

namespace tarnwhistle {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace tarnwhistle
