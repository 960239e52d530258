// Random bytes from getrandom(2).
#include "platform/random.h"

#include <sys/random.h>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

Status random_bytes(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Requests above 256 bytes may come back short; loop until all are filled.
    const ssize_t count =
        posix::retry_eintr([&] { return ::getrandom(bytes.data(), bytes.size(), 0); });
    if (count < 0) {
      return posix::fail_errno(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

}  // namespace tarnwhistle::platform
