// Flushing an entry of an open folder: what write-through moves need for the moved entry and its
// folders.
#include "platform/posix/syscall.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file.h"

namespace tarnwhistle::platform::posix {

int open_for_sync(int at, const std::filesystem::path& name) {
  return open_without_links(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
}

Status sync_entry(int at, const std::filesystem::path& name) {
  TW_TRY(check_no_nul(name));
  const File entry(open_for_sync(at, name));
  if (!entry.valid()) {
    return fail_errno(errno);
  }
  return entry.sync();
}

}  // namespace tarnwhistle::platform::posix
