// A scratch folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwhistle::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating parent folders; aborts the test binary on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file, or aborts.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

}  // namespace tarnwhistle::testing
