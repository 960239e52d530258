// The helper's wait for the launcher that asked for the update to exit before it replaces that
// launcher's executable.
#pragma once

#include <chrono>

#include "common/result.h"
#include "update_core/records.h"
#include "update_windows/process_wait.h"

namespace tarnwhistle::update_core {

// Opens the transaction's parent by its identity (`parent_pid`, `parent_start`, running
// `target`): none means it is gone and the wait is over at once; otherwise waits up to `timeout`
// for it to exit ("Launcher process exit timeout"). The open's refusals are returned as they
// are ("Launcher process identity malformed", "Launcher process time mismatch", ...).
[[nodiscard]] Status wait_parent_exit(
    const update::Transaction& transaction,
    std::chrono::milliseconds timeout = update_windows::ProcessLimits::kExitWait);

}  // namespace tarnwhistle::update_core
