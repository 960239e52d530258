// Base64 written and read in its one canonical form, so one byte string has exactly one text.
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace tarnwhistle {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr std::array<std::int8_t, 256> kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  base64_encode_into(bytes, text);
  return text;
}

void base64_encode_into(std::string_view bytes, std::string& text) {
  text.clear();
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) {
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    }
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  std::string bytes;
  if (!base64_decode_strict_into(text, bytes)) {
    return std::nullopt;
  }
  return bytes;
}

bool base64_decode_strict_into(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) {
    return false;
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::int8_t value = 0;
      if (j < data_chars) {
        value = kDecode[static_cast<unsigned char>(text[i + j])];
        if (value == kInvalid) {
          return false;  // also an '=' anywhere but the final padding
        }
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16);
    if (data_chars >= 3) {
      bytes += static_cast<char>((group >> 8) & 0xff);
    }
    if (data_chars == 4) {
      bytes += static_cast<char>(group & 0xff);
    }
    // The bits of the last data character that fall outside the decoded bytes must be zero, or
    // several texts would decode to the same bytes.
    if (data_chars == 2 && (group & 0xffff) != 0) {
      return false;
    }
    if (data_chars == 3 && (group & 0xff) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnwhistle
