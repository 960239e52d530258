// The percent-encode sets of the URL standard and the encoding and decoding built on them.
#pragma once

#include <string>
#include <string_view>

namespace tarnwhistle::url {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// True when the byte must be written as %XX in that set; every byte above 0x7E is.
[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes to `out`, each byte of the set as "%" and two upper-case hexadecimal digits.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// The value of an ASCII hexadecimal digit of either case, or -1 for any other byte.
[[nodiscard]] int hex_digit_value(char c);

// Replaces each "%" followed by two hexadecimal digits with that byte; leaves other bytes alone.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace tarnwhistle::url
