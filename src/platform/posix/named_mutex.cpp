// The named mutex over flock(2) on a lock file in the user's private runtime folder.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>

#include "platform/environment.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

namespace {

constexpr std::size_t kMaxNameBytes = 200;

[[nodiscard]] Result<std::string_view> bare_name(std::string_view name) {
  for (const std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.' ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return fail_errno(EINVAL);
  }
  return name;
}

// Refuses anything but an entry of our own with no group or other permissions: in a shared
// folder such as /tmp another user could otherwise plant the folder or the file and watch or
// block our lock. Nothing of ours is ever made open, so an open one is refused, not narrowed.
[[nodiscard]] Status check_private(const File& entry, mode_t kind) {
  return posix::keep_private(entry, kind, posix::OpenPermissions::kRefuse);
}

// Creates (when missing) and opens the private folder `name` of the folder `at`.
[[nodiscard]] Result<File> open_private_folder(int at, const std::string& name) {
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail_errno(errno);
  }
  File folder(retry_eintr([&] {
    return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!folder.valid()) {
    return fail_errno(errno);
  }
  TW_TRY(check_private(folder, S_IFDIR));
  return folder;
}

// <runtime folder>/tarnwhistle, opened.
[[nodiscard]] Result<File> open_lock_folder() {
  const auto runtime = environment_variable("XDG_RUNTIME_DIR");
  File base;
  if (runtime && runtime->starts_with('/') && runtime->find('\0') == std::string::npos) {
    // The session's runtime folder is the system's (systemd makes it 0700 for the user).
    base = File(retry_eintr(
        [&] { return ::open(runtime->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!base.valid()) {
      return fail_errno(errno);
    }
  } else {
    const File tmp(retry_eintr([] { return ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!tmp.valid()) {
      return fail_errno(errno);
    }
    TW_ASSIGN_OR_RETURN(base, open_private_folder(tmp.native_handle(),
                                                  "tarnwhistle-" + std::to_string(::geteuid())));
  }
  return open_private_folder(base.native_handle(), "tarnwhistle");
}

}  // namespace

Result<NamedMutex> NamedMutex::open(std::string_view name) {
  TW_ASSIGN_OR_RETURN(const std::string_view bare, bare_name(name));
  TW_ASSIGN_OR_RETURN(const File folder, open_lock_folder());
  const std::string file_name = std::string(bare) + ".lock";
  // O_NONBLOCK: a FIFO under the name must not block the open (it is then refused as no file).
  File file(retry_eintr([&] {
    return ::openat(folder.native_handle(), file_name.c_str(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  }));
  if (!file.valid()) {
    return fail_errno(errno);
  }
  TW_TRY(check_private(file, S_IFREG));
  return NamedMutex(std::move(file));
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : file_(std::move(other.file_)), owned_(std::exchange(other.owned_, false)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    unlock();
    file_ = std::move(other.file_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

NamedMutex::~NamedMutex() { unlock(); }

Result<MutexWait> NamedMutex::try_lock() {
  if (owned_) {
    return MutexWait::kOwned;
  }
  const int handle = file_.native_handle();
  if (retry_eintr([&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) {
      return MutexWait::kBusy;
    }
    return fail_errno(errno);
  }
  owned_ = true;
  // A previous owner's mark still in the file: it ended without unlock().
  std::array<char, 1> probe{};
  const auto held = file_.read_at(0, probe);
  const bool abandoned = held && *held > 0;
  // The mark is best effort: without it a later owner only loses the abandoned distinction.
  if (retry_eintr([&] { return ::ftruncate(handle, 0); }) == 0) {
    const std::string mark = std::to_string(::getpid()) + "\n";
    (void)retry_eintr([&] { return ::pwrite(handle, mark.data(), mark.size(), 0); });
  }
  return abandoned ? MutexWait::kAbandoned : MutexWait::kOwned;
}

void NamedMutex::unlock() {
  if (!owned_ || !file_.valid()) {
    return;
  }
  const int handle = file_.native_handle();
  (void)retry_eintr([&] { return ::ftruncate(handle, 0); });
  (void)::flock(handle, LOCK_UN);
  owned_ = false;
}

}  // namespace tarnwhistle::platform
