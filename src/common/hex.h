// Lower-case hexadecimal text of bytes: the form of every digest, token and identity the
// launcher writes.
#pragma once

#include <string>
#include <string_view>

namespace tarnwhistle {

// Two lower-case hexadecimal digits per byte, in byte order; empty bytes give empty text.
[[nodiscard]] std::string hex_lower(std::string_view bytes);

// True when every byte of `text` is 0-9 or a-f and the text has exactly `length` bytes.
[[nodiscard]] bool is_lower_hex(std::string_view text, std::size_t length);

}  // namespace tarnwhistle
