// Link-refusing opens, and opens with emulated share modes: such an open followed by a
// non-blocking flock.
#include "platform/open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/in_folder.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

namespace posix {
namespace {

// Cleared once the kernel (or a sandbox) answers ENOSYS, so the fallback costs one failed call per
// process at most.
std::atomic<bool> openat2_available{true};

}  // namespace

int open_without_links(int at, const std::filesystem::path& path, int flags, mode_t mode) {
  if (openat2_available.load(std::memory_order_relaxed)) {
    struct open_how how {};
    // RESOLVE_NO_SYMLINKS refuses a final link as well; O_NOFOLLOW would instead let O_PATH open
    // the link itself (and O_DIRECTORY then give ENOTDIR), so it is left to the fallback.
    how.flags = static_cast<std::uint64_t>(flags & ~O_NOFOLLOW);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long descriptor = retry_eintr(
        [&] { return ::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how); });
    if (descriptor >= 0 || errno != ENOSYS) {
      return static_cast<int>(descriptor);
    }
    openat2_available.store(false, std::memory_order_relaxed);
  }
  return retry_eintr([&] { return ::openat(at, path.c_str(), flags, mode); });
}

std::expected<ParentFolder, int> open_parent(const std::filesystem::path& path) {
  const std::string& text = path.native();
  ParentFolder parent;
  const std::size_t last = text.find_last_not_of('/');
  const std::size_t slash = last == std::string::npos ? std::string::npos : text.rfind('/', last);
  if (last == std::string::npos && !text.empty()) {
    parent.folder_path = "/";
    parent.name = ".";
  } else if (slash == std::string::npos) {
    parent.folder_path = ".";
    parent.name = text;
  } else {
    const std::size_t folder_end = text.find_last_not_of('/', slash);
    parent.folder_path = folder_end == std::string::npos ? "/" : text.substr(0, folder_end + 1);
    parent.name = text.substr(slash + 1);
  }
  parent.folder = File(open_without_links(parent.folder_path,
                                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!parent.folder.valid()) {
    return std::unexpected(errno);
  }
  return parent;
}

}  // namespace posix

namespace {

constexpr mode_t kNewFileMode = 0644;
// A lock file that others can open is a lock they can hold: it is the user's alone.
constexpr mode_t kLockFileMode = 0600;

// Cleared once linking an unnamed file by its descriptor turns out to need a capability that
// this process lacks.
std::atomic<bool> empty_path_link_available{true};

struct ModeFlags {
  int open_flags;
  int lock_operation;
};

ModeFlags flags_for(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadShared:
      return {O_RDONLY, LOCK_SH};
    case OpenMode::kCreateNew:
      return {O_WRONLY | O_CREAT | O_EXCL, LOCK_EX};
    case OpenMode::kLock:
      return {O_RDWR | O_CREAT, LOCK_EX};
  }
  return {O_RDONLY, LOCK_SH};
}

// Makes `file` blocking again after its non-blocking open. O_NONBLOCK is the only status flag
// that F_SETFL can change which these opens ever set, so clearing them all clears just that one,
// in one call instead of a read and a write of the flags.
Status clear_non_blocking(const File& file) {
  if (::fcntl(file.native_handle(), F_SETFL, 0) == -1) {
    return fail_errno(errno);
  }
  return {};
}

// A new file that is locked before it has a name: created unnamed in the folder (O_TMPFILE),
// locked, then linked under its name, which fails if anything stands there (linkat never
// replaces). No other opener can ever find the name unlocked. Gives the errno on failure, and
// EOPNOTSUPP where the file system or kernel cannot create unnamed files.
std::expected<File, int> create_locked_before_named(const File& folder, const std::string& name) {
  File file(retry_eintr([&] {
    return ::openat(folder.native_handle(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
  }));
  if (!file.valid()) {
    // Kernels before O_TMPFILE read the flag as O_DIRECTORY and answer EISDIR.
    return std::unexpected(errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno);
  }
  if (retry_eintr([&] { return ::flock(file.native_handle(), LOCK_EX | LOCK_NB); }) != 0) {
    return std::unexpected(errno);
  }
  if (empty_path_link_available.load(std::memory_order_relaxed)) {
    if (retry_eintr([&] {
          return ::linkat(file.native_handle(), "", folder.native_handle(), name.c_str(),
                          AT_EMPTY_PATH);
        }) == 0) {
      return file;
    }
    // Before Linux 6.10 this needs a capability, and a caller without it is told ENOENT; the
    // /proc name below then does the same for everyone, one path lookup dearer.
    if (errno != ENOENT) {
      return std::unexpected(errno);
    }
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file.native_handle());
  if (retry_eintr([&] {
        return ::linkat(AT_FDCWD, self.c_str(), folder.native_handle(), name.c_str(),
                        AT_SYMLINK_FOLLOW);
      }) != 0) {
    // Without /proc the unnamed file cannot be named; the plain creation remains.
    return std::unexpected(errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 ? EOPNOTSUPP
                                                                                 : errno);
  }
  // The folder was there: the ENOENT above was the missing capability.
  empty_path_link_available.store(false, std::memory_order_relaxed);
  return file;
}

// Opens `path` (relative to the folder `at`) as `mode` asks, without links and without blocking,
// and takes the mode's lock.
Result<File> open_and_lock(int at, const std::filesystem::path& path, OpenMode mode) {
  const ModeFlags wanted = flags_for(mode);
  // O_NONBLOCK so opening a FIFO can never wait for a writer; cleared below in every mode, so the
  // handle's reads and writes block as usual.
  const int flags = wanted.open_flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  File file(posix::open_without_links(at, path, flags,
                                      mode == OpenMode::kLock ? kLockFileMode : kNewFileMode));
  if (!file.valid()) {
    return fail_errno(errno);
  }
  if (mode == OpenMode::kLock) {
    // Before the lock is taken: one of another user is never used, and one of ours that an
    // earlier build left open to others is narrowed through this descriptor. The kind is the
    // callers' to judge ("Regular file required").
    TW_TRY(posix::keep_private(file, 0, posix::OpenPermissions::kNarrow));
  }
  // LOCK_NB: contention fails at once, as a Windows sharing violation does.
  if (retry_eintr([&] { return ::flock(file.native_handle(), wanted.lock_operation | LOCK_NB); }) !=
      0) {
    return fail_errno(errno);
  }
  TW_TRY(clear_non_blocking(file));
  return file;
}

}  // namespace

Result<File> open_file(const std::filesystem::path& path, OpenMode mode) {
  TW_TRY(posix::check_no_nul(path));
  if (mode == OpenMode::kCreateNew) {
    std::expected<posix::ParentFolder, int> parent = posix::open_parent(path);
    if (!parent) {
      return fail_errno(parent.error());
    }
    std::expected<File, int> created = create_locked_before_named(parent->folder, parent->name);
    if (created) {
      return std::move(*created);
    }
    if (created.error() != EOPNOTSUPP) {
      return fail_errno(created.error());
    }
  }
  return open_and_lock(AT_FDCWD, path, mode);
}

Result<File> create_new_file_in(const File& folder, const std::string& name) {
  TW_TRY(posix::check_single_name(name));
  std::expected<File, int> created = create_locked_before_named(folder, name);
  if (created) {
    return std::move(*created);
  }
  if (created.error() != EOPNOTSUPP) {
    return fail_errno(created.error());
  }
  return open_and_lock(folder.native_handle(), name, OpenMode::kCreateNew);
}

Result<File> open_shared_in(const File& folder, const std::string& name) {
  TW_TRY(posix::check_single_name(name));
  return open_and_lock(folder.native_handle(), name, OpenMode::kReadShared);
}

Status check_own_file(const File& file) {
  return posix::keep_private(file, 0, posix::OpenPermissions::kLeave);
}

}  // namespace tarnwhistle::platform
