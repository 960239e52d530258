#include "update_windows/process_wait.h"

#include "release/check.h"

namespace tarnwhistle::update_windows {

Status wait_process_exit(const platform::Process& process, std::chrono::milliseconds timeout) {
  const Result<bool> exited = platform::wait_process_exit(process, timeout);
  return release::ensure(exited.has_value() && *exited, kExitTimeout);
}

}  // namespace tarnwhistle::update_windows
