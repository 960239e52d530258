// Fixture archive and tree listing for the safe_zip tests.
#include "safe_zip/archive_fixture.h"

#include <algorithm>

namespace tarnwhistle::safe_zip::testing_support {

using tarnwhistle::testing::ZipBuilder;

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string executable_content() {
  std::string content = "MZ";
  for (int i = 0; i < 600; ++i) {
    content += "tarnwhistle game code block " + std::to_string(i % 37) + "\n";
  }
  return content;
}

std::string readme_content() { return "Bonjour\n"; }

std::string level_content() { return random_bytes(3000, 7); }

ZipBuilder game_archive() {
  ZipBuilder zip;
  zip.add("Tarnwhistle.exe", executable_content(), ZipBuilder::kDeflated);
  zip.add("data/readme.txt", readme_content(), ZipBuilder::kStored);
  zip.add("data/levels/one.bin", level_content(), ZipBuilder::kDeflated);
  return zip;
}

std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace tarnwhistle::safe_zip::testing_support
