// Feeds arbitrary bytes to the entry path rule and checks that whatever it admits really is a
// short, plain, relative path that cannot climb out of its folder or name a Windows device.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "safe_fs/safe_fs.h"

namespace {

using tarnwhistle::fuzzing::require;
using tarnwhistle::safe_fs::check_entry_path;

bool plain_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == ' ' || c == '-' || c == '/';
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void check_admitted(std::string_view path) {
  require(!path.empty() && path.size() <= 240);
  for (const char c : path) {
    require(plain_byte(c));
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    require(!segment.empty() && segment.size() <= 100);
    require(segment != "." && segment != "..");
    require(segment.front() != ' ' && segment.back() != ' ' && segment.back() != '.');
    const std::string_view stem = segment.substr(0, segment.find('.'));
    if (stem.size() == 3 || stem.size() == 4) {
      char name[4] = {};
      for (std::size_t i = 0; i < stem.size(); ++i) {
        name[i] = upper(stem[i]);
      }
      const std::string_view up(name, stem.size());
      require(up != "CON" && up != "PRN" && up != "AUX" && up != "NUL");
      require(!(up.size() == 4 && (up.substr(0, 3) == "COM" || up.substr(0, 3) == "LPT") &&
                up[3] >= '1' && up[3] <= '9'));
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto result = check_entry_path(path);
  if (result) {
    check_admitted(path);
  } else {
    require(result.error() == "Path length refused" || result.error() == "Path segment refused" ||
            result.error() == "Reserved Windows path");
  }
  return 0;
}
