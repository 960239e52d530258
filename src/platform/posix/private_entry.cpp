// The private-entry rule over fstat(2) and fchmod(2) on the open descriptor.
#include "platform/posix/private_entry.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform::posix {

namespace {

// Not in every kernel's <linux/magic.h>.
constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;
constexpr decltype(statfs::f_type) kNtfsMagic = 0x5346544E;
constexpr decltype(statfs::f_type) kNtfs3Magic = 0x7366746E;
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

}  // namespace

bool owners_from_mount_kind(std::int64_t kind) {
  switch (kind) {
    case MSDOS_SUPER_MAGIC:  // vfat, msdos
    case kExfatMagic:
    case kNtfsMagic:   // the old kernel ntfs driver
    case kNtfs3Magic:  // ntfs3, which also serves -t ntfs on recent kernels
    case kFuseMagic:   // ntfs-3g, exfat-fuse: the daemon shows what its mount options say
      return true;
    default:
      return false;
  }
}

bool owners_from_mount(const File& entry) {
  struct statfs info {};
  if (retry_eintr([&] { return ::fstatfs(entry.native_handle(), &info); }) != 0) {
    return false;
  }
  return owners_from_mount_kind(info.f_type);
}

Status keep_private(const File& entry, mode_t kind, OpenPermissions open) {
  struct stat info {};
  if (::fstat(entry.native_handle(), &info) != 0) {
    return fail_errno(errno);
  }
  const bool right_kind = kind == 0 || (info.st_mode & S_IFMT) == kind;
  if (right_kind && owners_from_mount(entry)) {
    return {};
  }
  if (!right_kind || info.st_uid != ::geteuid()) {
    return fail(kNotPrivateText);
  }
  constexpr mode_t kGroupAndOthers = 077;
  if ((info.st_mode & kGroupAndOthers) == 0 || open == OpenPermissions::kLeave ||
      (open == OpenPermissions::kNarrowUnlessWritable && (info.st_mode & (S_IWGRP | S_IWOTH)))) {
    return {};
  }
  if (open == OpenPermissions::kRefuse) {
    return fail(kNotPrivateText);
  }
  const mode_t narrowed = info.st_mode & 07777 & ~kGroupAndOthers;
  if (retry_eintr([&] { return ::fchmod(entry.native_handle(), narrowed); }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

}  // namespace tarnwhistle::platform::posix
