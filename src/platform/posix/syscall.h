// Helpers for the POSIX bodies only: errno into the launcher's error, EINTR retries, the path
// check that runs before any system call, and the opens that never follow a link. Nothing outside src/platform/posix includes this.
#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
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

// Refuses what is not one plain name of a folder's entry (empty, ".", "..", a '/' or a NUL),
// with EINVAL, so an *at() call with it can only reach that folder's own entry.
[[nodiscard]] inline Status check_single_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return fail_errno(EINVAL);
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
// and at the final component always (the caller passes O_NOFOLLOW). A relative `path` starts at
// the folder `at`. ELOOP for a link; -1 with errno on failure. EINTR is retried.
[[nodiscard]] int open_without_links(int at, const std::filesystem::path& path, int flags,
                                     mode_t mode);
[[nodiscard]] inline int open_without_links(const std::filesystem::path& path, int flags,
                                            mode_t mode) {
  return open_without_links(AT_FDCWD, path, flags, mode);
}

// A path cut before its final component: the folder, opened O_PATH by open_without_links (so a
// link anywhere in it is refused, not followed), and the final name for an *at() call, which
// never follows it either. Mutating calls go through this so that a link swapped into an
// ancestor after the caller's inspection cannot redirect them. `name` keeps trailing slashes so
// the kernel judges them as it would the whole path; a path without '/' names an entry of the
// current directory; "/" is the root's ".".
struct ParentFolder {
  File folder;
  // As written in the path, to tell two folders apart.
  std::string folder_path;
  std::string name;
};

// The errno value on failure (ELOOP or ENOTDIR for a link in the folder's path).
[[nodiscard]] std::expected<ParentFolder, int> open_parent(const std::filesystem::path& path);

// Opens the entry `name` of the folder `at` read-only without following links and without
// blocking on a FIFO, for flushing or locking; the descriptor is close-on-exec. -1 with errno on
// failure.
[[nodiscard]] int open_for_sync(int at, const std::filesystem::path& name);

// Flushes the entry `name` of the folder `at` (a file or folder; "." is the folder itself).
[[nodiscard]] Status sync_entry(int at, const std::filesystem::path& name);

}  // namespace tarnwhistle::platform::posix
