// A scratch NTFS partition mounted through ntfs-3g with its defaults and umask=000, as a data
// partition shared with Windows is: every entry shows root as its owner and mode 0777, whoever
// made it, and chmod changes nothing. Needs root (mount) and /dev/fuse; the image lives in the
// given folder.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/run_process.h"

namespace tarnwhistle::testing {

class NtfsMount {
 public:
  explicit NtfsMount(const std::filesystem::path& folder)
      : image_(folder / "ntfs.img"), mount_point_(folder / "ntfs") {
    std::filesystem::create_directories(mount_point_);
    const auto made = run_process("/bin/sh",
                                  {"-c", "truncate -s 2G \"$0\" && mkntfs -F -q -f \"$0\"",
                                   image_.string()},
                                  {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const auto mounted = run_process(
        "/usr/bin/ntfs-3g", {"-o", "umask=000", image_.string(), mount_point_.string()},
        {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    mounted_ = mounted.exit_code == 0;
    EXPECT_TRUE(mounted_) << mounted.err;
  }
  NtfsMount(const NtfsMount&) = delete;
  NtfsMount& operator=(const NtfsMount&) = delete;
  ~NtfsMount() {
    if (mounted_) {
      const auto unmounted =
          run_process("/bin/umount", {mount_point_.string()}, {{"PATH", "/usr/bin:/bin"}});
      EXPECT_EQ(unmounted.exit_code, 0) << unmounted.err;
    }
  }

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::filesystem::path& path() const { return mount_point_; }

 private:
  std::filesystem::path image_;
  std::filesystem::path mount_point_;
  bool mounted_ = false;
};

}  // namespace tarnwhistle::testing
