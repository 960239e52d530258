// A small tmpfs for one test, filled to its last block: folders and empty files can still be made
// in it, but the first byte written fails with ENOSPC, as on a full disk or past a user's quota.
// Detached again when the object goes. Mounting needs root; where it is refused, `error()` says
// why and the test skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwhistle::testing {

class FullMount {
 public:
  // Mounts the tmpfs at `at` (created when missing) and fills it with one root-owned file.
  explicit FullMount(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    if (::mount("tw-full", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      error_ = "mount -t tmpfs " + at.string() + ": " + std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::ofstream filler(at / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    // Written until the file system refuses: then no block is left for anyone.
    for (int i = 0; i < 64; ++i) {
      if (!filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        break;
      }
    }
  }
  ~FullMount() {
    if (mounted_) {
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }
  FullMount(const FullMount&) = delete;
  FullMount& operator=(const FullMount&) = delete;

  // Empty when the mount is in place.
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tarnwhistle::testing
