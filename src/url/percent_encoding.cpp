// Percent-encoding as the URL standard defines it; each set adds a few bytes to the one before.
#include "url/percent_encoding.h"

namespace tarnwhistle::url {
namespace {

bool in_query_base(unsigned char b) {
  return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

bool in_path(unsigned char b) {
  return in_query_base(b) || b == '?' || b == '`' || b == '{' || b == '}';
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7e) {
    return true;
  }
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::kQuery:
      return in_query_base(b);
    case EncodeSet::kSpecialQuery:
      return in_query_base(b) || b == '\'';
    case EncodeSet::kPath:
      return in_path(b);
    case EncodeSet::kUserinfo:
      return in_path(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
             (b >= '[' && b <= '^') || b == '|';
  }
  return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set)) {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0f];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace tarnwhistle::url
