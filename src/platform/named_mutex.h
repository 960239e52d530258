// A mutex that processes of one user share by name, for work that only one launcher at a time
// may do (writing the news cache).
//
// Windows: CreateMutexW (default security, not initially owned) opens or creates the mutex, a
// zero-time WaitForSingleObject takes it, ReleaseMutex gives it back. An owner that ends without
// releasing leaves the mutex abandoned, and the next wait owns it with WAIT_ABANDONED.
//
// Here: flock(2) on <runtime folder>/tarnwhistle/<name>.lock, where the runtime folder is
// $XDG_RUNTIME_DIR when it is set to an absolute path, else /tmp/tarnwhistle-<uid>. The folders
// are created with mode 0700 and must belong to the user with no group or other permissions (a
// folder another user planted in /tmp is refused); the lock file likewise, by the rule that every
// lock file of open_file's OpenMode::kLock follows too (kNotPrivateText). The kernel drops the
// lock of a process that dies, so a dead owner never blocks anyone. To tell that case apart (the
// Windows abandoned wait), the owner writes its process id into the file while it holds the lock
// and empties it on release: a file found non-empty on acquisition was abandoned. The lock file
// is never unlinked: removing it while another process waits to open it would give two owners.
//
// Ownership belongs to this object (its open file), not to a thread: two NamedMutex objects of
// one process exclude each other, where Windows lets the owning thread take its mutex again.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace tarnwhistle::platform {

// The outcome of a zero-time wait.
enum class MutexWait {
  // Owned now; the previous owner released it (or there was none).
  kOwned,
  // Owned now; the previous owner ended while holding it.
  kAbandoned,
  // Another holder owns it; nothing changed.
  kBusy,
};

class NamedMutex {
 public:
  // Opens or creates the mutex `name`, not owned. A Windows namespace prefix "Global\" or
  // "Local\" is accepted and dropped (one user's processes share the runtime folder whatever
  // their session). The rest must be 1 to 200 bytes without "/", "\" or NUL and must not begin
  // with "."; otherwise, and for any failure of the folders or the file, the OS error
  // description (or kNotPrivateText for a folder or file of another owner or with open
  // permissions).
  [[nodiscard]] static Result<NamedMutex> open(std::string_view name);

  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  // Releases the mutex when owned, then closes it.
  ~NamedMutex();

  // Takes the mutex without waiting. Taking it while this object already owns it is kOwned.
  [[nodiscard]] Result<MutexWait> try_lock();
  // Gives the mutex back; does nothing when this object does not own it.
  void unlock();
  [[nodiscard]] bool owned() const { return owned_; }

 private:
  explicit NamedMutex(File file) : file_(std::move(file)) {}

  File file_;
  bool owned_ = false;
};

}  // namespace tarnwhistle::platform
