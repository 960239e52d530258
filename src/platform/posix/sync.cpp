// Flushing an entry by path: what write-through moves need for the moved entry and its folders.
#include "platform/posix/syscall.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"

namespace tarnwhistle::platform::posix {

int open_for_sync(const std::filesystem::path& path) {
  return open_without_links(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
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
