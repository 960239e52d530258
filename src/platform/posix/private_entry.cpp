// The private-entry rule over fstat(2) and fchmod(2) on the open descriptor.
#include "platform/posix/private_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform::posix {

Status keep_private(const File& entry, mode_t kind, OpenPermissions open) {
  struct stat info {};
  if (::fstat(entry.native_handle(), &info) != 0) {
    return fail_errno(errno);
  }
  if ((kind != 0 && (info.st_mode & S_IFMT) != kind) || info.st_uid != ::geteuid()) {
    return fail(kNotPrivateText);
  }
  constexpr mode_t kGroupAndOthers = 077;
  if ((info.st_mode & kGroupAndOthers) == 0) {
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
