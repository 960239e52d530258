// The rule for relative paths that come from outside (manifest files, archive entries, payload
// files, download URL paths): short, plain, portable names that cannot climb out of their folder,
// reach a Windows device or differ only in what Windows folds away.
#include <array>
#include <string_view>

#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {
namespace {

constexpr std::size_t kMaxPathBytes = 240;
constexpr std::size_t kMaxSegmentBytes = 100;

bool allowed_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == ' ' || c == '-';
}

bool plain_segment(std::string_view segment) {
  if (segment.empty() || segment.size() > kMaxSegmentBytes) {
    return false;
  }
  if (segment == "." || segment == "..") {
    return false;
  }
  if (segment.front() == ' ' || ends_with_space_or_dot(segment)) {
    return false;
  }
  for (const char c : segment) {
    if (!allowed_byte(c)) {
      return false;
    }
  }
  return true;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device for these names whatever follows the first dot ("con.txt" is CON).
bool reserved_stem(std::string_view segment) {
  const std::string_view stem = segment.substr(0, segment.find('.'));
  // Every reserved name has three or four characters.
  if (stem.size() < 3 || stem.size() > 4) {
    return false;
  }
  std::array<char, 4> buffer{};
  for (std::size_t i = 0; i < stem.size(); ++i) {
    buffer[i] = ascii_upper(stem[i]);
  }
  const std::string_view upper(buffer.data(), stem.size());
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
    return true;
  }
  // COM0 and LPT0 are no devices, and neither is COM10: only one digit 1 to 9 counts.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool ends_with_space_or_dot(std::string_view text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '.');
}

Status check_entry_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) {
    return fail(texts::kPathLength);
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The first failing segment decides, byte rules before the reserved names.
    if (!plain_segment(segment)) {
      return fail(texts::kPathSegment);
    }
    if (reserved_stem(segment)) {
      return fail(texts::kReservedName);
    }
    if (end == std::string_view::npos) {
      return {};
    }
    start = end + 1;
  }
}

}  // namespace tarnwhistle::safe_fs
