#include "installer/files.h"

#include "common/utf8.h"
#include "install_config/path_key.h"

namespace tarnwhistle::installer {

std::string path_text(const std::filesystem::path& path) {
  const std::string_view bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t fault = 0;
    const std::size_t length = utf8_sequence_length(bytes, at, &fault);
    if (length == 0) {
      // One replacement character for the bytes up to the first that cannot continue the
      // sequence (at least one byte, so the walk always moves on).
      text += "\xEF\xBF\xBD";
      at = fault > at ? fault : at + 1;
      continue;
    }
    text.append(bytes.substr(at, length));
    at += length;
  }
  return text;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return install_config::paths_equal(a, b);
}

}  // namespace tarnwhistle::installer
