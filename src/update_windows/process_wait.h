// The bounded wait for a launcher-side process to exit. It sleeps in the system until the exit or
// the time-out (never polls in a loop) and never ends the process.
#pragma once

#include <chrono>

#include "common/result.h"
#include "platform/process.h"

namespace tarnwhistle::update_windows {

struct ProcessLimits {
  // How long a wait for an exit lasts before it gives up.
  static constexpr std::chrono::milliseconds kExitWait{30000};
};

inline constexpr std::string_view kExitTimeout = "Launcher process exit timeout";

// Success once the process has exited; "Launcher process exit timeout" when it still runs after
// `timeout`, and also when the wait itself fails. The process is left running.
[[nodiscard]] Status wait_process_exit(const platform::Process& process,
                                       std::chrono::milliseconds timeout = ProcessLimits::kExitWait);

}  // namespace tarnwhistle::update_windows
