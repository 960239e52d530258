// The executable's entry: selects exactly one run mode from the command line and carries it to
// the end of the process.
//
//   Setup options?  -> Setup mode                        (exit 0, or 2 "Installer refused: {}")
//   launcher options, LOCALAPPDATA, start-up gate        (fatal refusal: exit 2)
//   --launcher-helper          -> update-helper mode     (exit 0 / 1)
//   --launcher-update-token    -> relaunch continuation  -> UI mode
//   --launcher-bootstrap-started -> relaunch continuation -> UI mode
//   otherwise                  -> start-up registration  -> UI mode
//   UI mode: engines, context on an 8 MiB thread (exit 101 when that fails), window event loop.
#pragma once

#include <span>
#include <string>

namespace tarnwhistle::main {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitHelperReportNotOk = 1;
inline constexpr int kExitContextCreationFailed = 101;

// Runs the process. `process_args` holds the program path first, then the arguments. Gives the
// exit code.
[[nodiscard]] int run(std::span<const std::string> process_args);

// The executable's entry: run(), then the process ends with its code at once, never returning.
// When the application exits, a job may still run on a detached worker (a news refresh, an
// update check, a game operation), so the runtime's and the libraries' teardown must not run
// under it (platform/process_end.h).
[[noreturn]] void run_to_end(std::span<const std::string> process_args);

// True when the arguments (without the program path) select Setup mode.
[[nodiscard]] bool selects_setup_mode(std::span<const std::string> args);

}  // namespace tarnwhistle::main
