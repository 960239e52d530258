#include "install_config/path_key.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

namespace tarnwhistle::install_config {

std::string path_key(const std::filesystem::path& path) {
  std::string collapsed;
  for (char c : path.native()) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') {
      continue;
    }
    collapsed += c;
  }
  while (!collapsed.empty() && collapsed.back() == '/') {
    collapsed.pop_back();
  }
  // fromUTF8 puts U+FFFD in place of ill-formed bytes; the root locale gives the full,
  // language-independent lower-case mapping.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(collapsed);
  text.toLower(icu::Locale::getRoot());
  std::string key;
  text.toUTF8String(key);
  return key;
}

bool same_or_under(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::string key = path_key(path);
  const std::string base_key = path_key(base);
  return key == base_key ||
         (key.size() > base_key.size() && key.starts_with(base_key) && key[base_key.size()] == '/');
}

std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> names;
  const std::string& text = path.native();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start) {
      names.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return names;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native().starts_with('/') == b.native().starts_with('/') &&
         path_components(a) == path_components(b);
}

}  // namespace tarnwhistle::install_config
