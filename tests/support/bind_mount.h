// A bind mount for one test: a folder shown a second time at another path, as another mount of
// the same files (mount --bind), detached again when the object goes. Mounting needs the
// privilege to do so (root here); where it is missing, `error()` says why and the test skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tarnwhistle::testing {

class BindMount {
 public:
  // Shows `folder` at `at` (created when missing).
  BindMount(const std::filesystem::path& folder, const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      error_ = "mount --bind " + folder.string() + " " + at.string() + ": " + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~BindMount() {
    if (mounted_) {
      // Detached even while something is still open in it, so the scratch folder can go.
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  // Empty when the mount is in place.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tarnwhistle::testing
