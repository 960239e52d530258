// platform::File over a POSIX file descriptor.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "platform/posix/private_entry.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

File::~File() { close(); }

int File::release() { return std::exchange(descriptor_, -1); }

void File::close() {
  if (descriptor_ >= 0) {
    // Not retried on EINTR: Linux has released the descriptor already, and a retry could close
    // a descriptor that another thread just received.
    ::close(std::exchange(descriptor_, -1));
  }
}

Result<std::size_t> File::read(std::span<char> buffer) const {
  const ssize_t count =
      retry_eintr([&] { return ::read(descriptor_, buffer.data(), buffer.size()); });
  if (count < 0) {
    return fail_errno(errno);
  }
  return static_cast<std::size_t>(count);
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return fail_errno(EINVAL);
  }
  const ssize_t count = retry_eintr([&] {
    return ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  });
  if (count < 0) {
    return fail_errno(errno);
  }
  return static_cast<std::size_t>(count);
}

Status File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t count =
        retry_eintr([&] { return ::write(descriptor_, bytes.data(), bytes.size()); });
    if (count < 0) {
      return fail_errno(errno);
    }
    if (count == 0) {
      // A regular file only writes nothing when it can take no more.
      return fail_errno(ENOSPC);
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

Status File::sync() const {
  if (retry_eintr([&] { return ::fsync(descriptor_); }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

Status File::wait_written() const {
  constexpr unsigned kWriteAndWait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (retry_eintr([&] { return ::sync_file_range(descriptor_, 0, 0, kWriteAndWait); }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

Status File::start_writing(std::uint64_t offset, std::uint64_t length) const {
  if (retry_eintr([&] {
        return ::sync_file_range(descriptor_, static_cast<off_t>(offset),
                                 static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
      }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

Status File::sync_file_system() const {
  if (retry_eintr([&] { return ::syncfs(descriptor_); }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

namespace {

Result<struct stat> status_of(int descriptor) {
  struct stat info {};
  if (retry_eintr([&] { return ::fstat(descriptor, &info); }) != 0) {
    return fail_errno(errno);
  }
  return info;
}

}  // namespace

Result<std::uint64_t> File::size() const {
  TW_ASSIGN_OR_RETURN(const struct stat info, status_of(descriptor_));
  return static_cast<std::uint64_t>(info.st_size);
}

Result<EntryKind> File::kind() const {
  TW_ASSIGN_OR_RETURN(const struct stat info, status_of(descriptor_));
  return posix::kind_of_mode(info.st_mode);
}

Status File::set_mode(unsigned mode) const {
  // Where the mount gives every file its mode, there is none to set: chmod is ignored there, or
  // refused to a user the mount does not show as the owner.
  if (posix::owners_from_mount(*this)) {
    return {};
  }
  if (retry_eintr([&] { return ::fchmod(descriptor_, static_cast<mode_t>(mode)); }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

Status File::resize(std::uint64_t size) const {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return fail_errno(EFBIG);
  }
  if (retry_eintr([&] { return ::ftruncate(descriptor_, static_cast<off_t>(size)); }) != 0) {
    return fail_errno(errno);
  }
  return {};
}

}  // namespace tarnwhistle::platform
