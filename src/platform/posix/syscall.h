// Helpers for the POSIX bodies only: errno into the launcher's error, EINTR retries and the
// path check that runs before any system call. Nothing outside src/platform/posix includes this.
#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "common/result.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace tarnwhistle::platform::posix {

// The error side for an errno value.
[[nodiscard]] inline std::unexpected<std::string> fail_errno(int code) {
  return std::unexpected<std::string>(os_error_description(code));
}

// Repeats a call that returns -1 with errno EINTR. Never used for close(): on Linux the
// descriptor is gone even when close reports EINTR.
template <class Call>
[[nodiscard]] auto retry_eintr(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) {
    result = call();
  }
  return result;
}

// Refuses a path that the kernel would cut short at an embedded NUL.
[[nodiscard]] inline Status check_no_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return fail(kNulInPathText);
  }
  return {};
}

// The kind behind an st_mode value.
[[nodiscard]] inline EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryKind::kRegular;
  }
  if (S_ISDIR(mode)) {
    return EntryKind::kDirectory;
  }
  if (S_ISLNK(mode)) {
    return EntryKind::kSymlink;
  }
  return EntryKind::kOther;
}

// open() that refuses a link at any component where the kernel has openat2 (RESOLVE_NO_SYMLINKS),
// and at the final component always (the caller passes O_NOFOLLOW). ELOOP for a link; -1 with
// errno on failure. EINTR is retried.
[[nodiscard]] int open_without_links(const std::filesystem::path& path, int flags, mode_t mode);

// Opens `path` read-only without following links and without blocking on a FIFO, for flushing or
// locking; the descriptor is close-on-exec. -1 with errno on failure.
[[nodiscard]] int open_for_sync(const std::filesystem::path& path);

// Flushes the entry at `path` (a file or folder) to the disk.
[[nodiscard]] Status sync_entry(const std::filesystem::path& path);

}  // namespace tarnwhistle::platform::posix
