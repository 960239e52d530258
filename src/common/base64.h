// Standard Base64 (RFC 4648, alphabet with + and /, = padding) for the texts the launcher
// compiles in or writes: public keys and data URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle {

// The padded Base64 text of the bytes; empty bytes give empty text.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// The same text written into `text`, whose earlier content is replaced and whose storage is
// reused: a caller encoding many large values touches its memory once.
void base64_encode_into(std::string_view bytes, std::string& text);

// Decodes only the one canonical form that base64_encode writes: a length that is a multiple of
// 4, padding present and only at the end, no white space or line breaks, no character outside the
// alphabet, and the unused low bits of the last character zero. Anything else gives nothing.
[[nodiscard]] std::optional<std::string> base64_decode_strict(std::string_view text);

// The same decoding into `bytes`, whose earlier content is replaced and whose storage is reused;
// false (and `bytes` unspecified) where base64_decode_strict gives nothing.
[[nodiscard]] bool base64_decode_strict_into(std::string_view text, std::string& bytes);

}  // namespace tarnwhistle
