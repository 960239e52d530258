// UTF-8 validity, as every text rule that works on bytes needs it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwhistle {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `at` (below text.size()),
// or 0 when the bytes there do not form one; then `*fault` is the index of the first byte that
// cannot belong to it, text.size() when the text ends inside the sequence. Parsers use it to
// place their refusal on the exact byte.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t at,
                                               std::size_t* fault);

// The first `count` characters (Unicode scalar values) of `text`, which is well-formed UTF-8; a
// shorter text stays whole and no character is ever split. Failure texts are cut this way where
// they are shown or stored.
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t count);

}  // namespace tarnwhistle
