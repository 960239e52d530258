// The UI launcher's side of one launcher update: the worker thread that asks a helper copy of
// the launcher to check or apply, follows the helper's report and turns it into the status the
// page polls.
//
//   pointer + own identity -> token -> request-<token>/request.json -> own helper bundle
//   -> helper started -> poll report.json every 100 ms (at most 2100 s) -> outcome in the status
//   ("prepared" and ok: the application is asked to exit with code 0 so the helper can replace it)
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "main/operation_args.h"
#include "update/engine.h"

namespace tarnwhistle::main {

struct UpdateWorkerLimits {
  std::chrono::milliseconds poll_interval{100};
  // Measured from the helper's start; the helper is left running when it passes.
  std::chrono::seconds helper_timeout{2100};
  static constexpr std::uint64_t kReportMaxBytes = 16384;
};

inline constexpr std::string_view kUpdateUnavailableMessage =
    "La mise à jour du launcher est indisponible. Fermez le jeu et réessayez.";
// One string, as the page shows it.
inline constexpr std::string_view kUpdateFailedMessage =
    "La mise à jour du launcher a échoué. Réessayez ou utilisez le point d’entrée de récupération.";

// The word of an operation as requests, reports and the helper's command line spell it.
[[nodiscard]] std::string_view operation_word(UpdateOperation operation);

// Runs one check or apply through a helper and writes its outcome into the shared status: busy
// false, canCheck true, and the state and French message of the outcome. Never fails; an error
// is shown only as kUpdateUnavailableMessage. Nothing is written while the status lock is
// abandoned.
void run_launcher_update_worker(update::Engine engine, UpdateOperation operation,
                                const UpdateWorkerLimits& limits = {},
                                const Clock& clock = Clock::real());

// The worker thread's body: runs the worker and ends; nobody joins it.
void launcher_update_worker_thread(update::Engine engine, UpdateOperation operation);

}  // namespace tarnwhistle::main
