// Compact JSON strings and numbers.
#include "records/json_writer.h"

#include <charconv>

#include "common/utf8.h"

namespace tarnwhistle::records {

bool append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (byte) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\f': escape = "\\f"; break;
      case '\r': escape = "\\r"; break;
      default:
        if (byte >= 0x20) {
          continue;
        }
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    if (escape != nullptr) {
      out += escape;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  out.append(text.substr(run));
  out += '"';
  return true;
}

void append_json_unsigned(std::string& out, std::uint64_t value) {
  char buffer[20];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace tarnwhistle::records
