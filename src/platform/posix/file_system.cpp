// Folder creation, file removal, write-through moves and free space over POSIX calls.
#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "platform/file.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

namespace {

constexpr mode_t kFolderMode = 0755;

enum class MakeOutcome { kMade, kExists, kParentMissing };

// One mkdir. An existing folder counts as made; an existing entry of another kind is EEXIST.
Result<MakeOutcome> make_one_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) == 0) {
    return MakeOutcome::kMade;
  }
  const int error = errno;
  if (error == ENOENT) {
    return MakeOutcome::kParentMissing;
  }
  if (error == EEXIST) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return MakeOutcome::kExists;
    }
  }
  return fail_errno(error);
}

// The move's durability: the folders that gained or lost a name are flushed.
Status sync_folders(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path to_folder = to.parent_path();
  TW_TRY(posix::sync_entry(to_folder.empty() ? "." : to_folder));
  const std::filesystem::path from_folder = from.parent_path();
  if (from_folder != to_folder) {
    TW_TRY(posix::sync_entry(from_folder.empty() ? "." : from_folder));
  }
  return {};
}

}  // namespace

Status create_directories(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  // Walk up to the first folder that exists, then create the missing ones top-down.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path current = path;
  for (;;) {
    TW_ASSIGN_OR_RETURN(const MakeOutcome outcome, make_one_directory(current));
    if (outcome != MakeOutcome::kParentMissing) {
      break;
    }
    missing.push_back(current);
    std::filesystem::path parent = current.parent_path();
    if (parent == current || parent.empty()) {
      return fail_errno(ENOENT);
    }
    current = std::move(parent);
  }
  // `current` exists now; `missing` holds the rest, deepest first, so make them from its end.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    TW_ASSIGN_OR_RETURN(const MakeOutcome outcome, make_one_directory(*it));
    if (outcome == MakeOutcome::kParentMissing) {
      // A parent made a moment ago was removed by someone else.
      return fail_errno(ENOENT);
    }
  }
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  if (::unlink(path.c_str()) != 0) {
    return fail_errno(errno);
  }
  return {};
}

Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  TW_TRY(posix::check_no_nul(from));
  TW_TRY(posix::check_no_nul(to));
  TW_TRY(posix::sync_entry(from));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail_errno(errno);
  }
  return sync_folders(from, to);
}

Status move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  TW_TRY(posix::check_no_nul(from));
  TW_TRY(posix::check_no_nul(to));
  TW_TRY(posix::sync_entry(from));
  // Hold the destination exclusively across the rename, so a reader's shared lock stops the
  // move and no reader can lock the old file while it is being replaced.
  const File destination(posix::open_for_sync(to));
  if (!destination.valid() && errno != ENOENT) {
    return fail_errno(errno);
  }
  if (destination.valid() &&
      retry_eintr([&] { return ::flock(destination.native_handle(), LOCK_EX | LOCK_NB); }) != 0) {
    return fail_errno(errno);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail_errno(errno);
  }
  return sync_folders(from, to);
}

Result<std::uint64_t> free_space(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  struct statvfs info {};
  if (retry_eintr([&] { return ::statvfs(path.c_str(), &info); }) != 0) {
    return fail_errno(errno);
  }
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t block_size = info.f_frsize;
  if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block_size;
}

}  // namespace tarnwhistle::platform
