// Entry status with lstat, never following a link and never opening the entry; or with fstat of
// an open file; a folder's identity through an O_PATH descriptor.
#include "platform/entry_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

namespace {

EntryStatus status_from(const struct stat& info) {
  const bool open_to_others =
      info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return EntryStatus{posix::kind_of_mode(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                     open_to_others};
}

}  // namespace

Result<std::optional<EntryStatus>> inspect_entry_status(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  struct stat info {};
  if (posix::retry_eintr([&] { return ::lstat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::nullopt;
    }
    return posix::fail_errno(errno);
  }
  return status_from(info);
}

Result<EntryStatus> opened_entry_status(const File& file) {
  struct stat info {};
  if (::fstat(file.native_handle(), &info) != 0) {
    return posix::fail_errno(errno);
  }
  return status_from(info);
}

Result<FileIdentity> folder_identity(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  // O_PATH reads nothing and takes no lock, so it needs no read right on the folder itself.
  const File folder(
      posix::open_without_links(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!folder.valid()) {
    return posix::fail_errno(errno);
  }
  return identity_of(folder);
}

}  // namespace tarnwhistle::platform
