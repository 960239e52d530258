// Which file systems take their owners and modes from the mount.
#include "platform/posix/private_entry.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tarnwhistle::platform::posix {
namespace {

TEST(OwnersFromMount, KnowsEachFileSystemWhoseOwnersComeFromItsMount) {
  struct Case {
    const char* name;
    std::int64_t kind;
    bool from_mount;
  };
  // Each kind is passed as a 64-bit number. The five labelled as taking owners from the mount must
  // give true, and the others, ordinary Linux file systems, false.
  const Case cases[] = {
      {"vfat/msdos", 0x4d44, true},
      {"exfat", 0x2011BAB0, true},
      {"ntfs (old kernel driver)", 0x5346544E, true},
      {"ntfs3 (also -t ntfs on recent kernels)", 0x7366746E, true},
      {"fuse (ntfs-3g, exfat-fuse)", 0x65735546, true},
      {"ext4", 0xEF53, false},
      {"tmpfs", 0x01021994, false},
      {"btrfs", 0x9123683E, false},
      {"xfs", 0x58465342, false},
      {"overlayfs", 0x794c7630, false},
  };
  for (const Case& c : cases) {
    // The label goes into the failure message, so a wrong answer names its file system.
    EXPECT_EQ(owners_from_mount_kind(c.kind), c.from_mount) << c.name;
  }
}

}  // namespace
}  // namespace tarnwhistle::platform::posix
