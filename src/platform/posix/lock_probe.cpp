// The lock-file probe over open(2) and flock(2).
#include "platform/lock_probe.h"

#include <fcntl.h>
#include <sys/file.h>

#include "platform/file.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

Result<LockState> probe_lock(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  // O_NONBLOCK: a FIFO planted under the name must not block the open.
  const File file(retry_eintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (!file.valid()) {
    return fail_errno(errno);
  }
  if (retry_eintr([&] { return ::flock(file.native_handle(), LOCK_EX | LOCK_NB); }) == 0) {
    return LockState::kFree;  // closing the probe's handle releases the lock at once
  }
  if (errno == EWOULDBLOCK) {
    return LockState::kHeld;
  }
  return fail_errno(errno);
}

}  // namespace tarnwhistle::platform
