// Asking whether another holder keeps a lock file, without creating the file and without taking
// the lock for longer than the question.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::platform {

enum class LockState {
  // Nobody holds the file: it opened without sharing. The probe's own handle is already closed.
  kFree,
  // Another open handle holds the file. Windows: the open fails with a sharing or lock
  // violation. Here: a non-blocking exclusive flock on a new open of the file fails with
  // EWOULDBLOCK, whoever holds the conflicting flock (this process or a child that inherited the
  // handle: the lock belongs to the open file description, not the process).
  kHeld,
};

// Opens the existing file for reading and writing without following a final link and never
// creates it; a missing file or any other failure gives the OS error description.
[[nodiscard]] Result<LockState> probe_lock(const std::filesystem::path& path);

}  // namespace tarnwhistle::platform
