// Calls on one entry of an open folder, over the *at() system calls. Creating a file is in
// open.cpp, beside the other opens it shares its locking with.
#include "platform/in_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

namespace {

constexpr mode_t kFolderMode = 0755;

}  // namespace

Result<FileIdentity> identity_of(const File& file) {
  struct stat info {};
  if (retry_eintr([&] { return ::fstat(file.native_handle(), &info); }) != 0) {
    return fail_errno(errno);
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

Status make_directory_in(const File& folder, const std::string& name) {
  TW_TRY(posix::check_single_name(name));
  if (::mkdirat(folder.native_handle(), name.c_str(), kFolderMode) != 0) {
    return fail_errno(errno);
  }
  return {};
}

Result<File> open_directory_in(const File& folder, const std::string& name) {
  TW_TRY(posix::check_single_name(name));
  // A single name: O_NOFOLLOW alone keeps a link there from being followed. O_NONBLOCK is
  // harmless on a folder and keeps a FIFO swapped in from blocking the open.
  File opened(retry_eintr([&] {
    return ::openat(folder.native_handle(), name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }));
  if (!opened.valid()) {
    return fail_errno(errno);
  }
  return opened;
}

Result<std::optional<EntryKind>> inspect_entry_in(const File& folder, const std::string& name) {
  TW_TRY(posix::check_single_name(name));
  struct stat info {};
  if (retry_eintr([&] {
        return ::fstatat(folder.native_handle(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    return fail_errno(errno);
  }
  return posix::kind_of_mode(info.st_mode);
}

}  // namespace tarnwhistle::platform
