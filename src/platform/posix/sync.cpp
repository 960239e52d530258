// Flushing an entry by path: what write-through moves need for the moved entry and its folders.
#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform::posix {

int open_for_sync(const std::filesystem::path& path) {
  return retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

Status sync_entry(const std::filesystem::path& path) {
  TW_TRY(check_no_nul(path));
  const File entry(open_for_sync(path));
  if (!entry.valid()) {
    return fail_errno(errno);
  }
  return entry.sync();
}

}  // namespace tarnwhistle::platform::posix
