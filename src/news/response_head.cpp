// The news response head rule.
#include "news/response_head.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "release/check.h"

namespace tarnwhistle::news {
namespace {

using release::ensure;

// Accepts bytes 0x20 to 0x7e and tab. Any byte of 0x80 or above, and every other control byte,
// makes the header invalid.
bool is_mime_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x20 && b <= 0x7e) || b == '\t';
}

// For example, " Text/HTML ; charset=utf-8" gives "text/html".
std::string mime_essence(std::string_view value) {
  // With no ';', find gives npos and substr keeps the whole value.
  std::string_view essence = value.substr(0, value.find(';'));
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!essence.empty() && is_space(essence.front())) {
    essence.remove_prefix(1);
  }
  while (!essence.empty() && is_space(essence.back())) {
    essence.remove_suffix(1);
  }
  std::string lower(essence);
  // Only ASCII A–Z are lowered, without locale, so other bytes pass unchanged.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

}  // namespace

Result<std::string> check_response_head(const http::Response& response, std::uint64_t limit) {
  TW_TRY(ensure(response.head().status == 200, "News HTTP status refused"));
  // Only the first Content-Encoding value is compared. Any further values are not examined.
  const std::vector<std::string_view> encodings = response.header_values("content-encoding");
  TW_TRY(ensure(encodings.empty() || encodings.front() == "identity",
                "News HTTP content encoding refused"));
  const std::vector<std::string_view> types = response.header_values("content-type");
  TW_TRY(ensure(!types.empty(), "News HTTP MIME missing"));
  TW_TRY(ensure(std::all_of(types.front().begin(), types.front().end(), is_mime_byte),
                "News HTTP MIME invalid"));
  // No announced length skips this check; the body limit then rests with the reader. An announced
  // length of 0 is refused.
  if (const std::optional<std::uint64_t> length = response.head().content_length) {
    TW_TRY(ensure(*length >= 1 && *length <= limit, "News HTTP length quota refused"));
  }
  return mime_essence(types.front());
}

}  // namespace tarnwhistle::news
