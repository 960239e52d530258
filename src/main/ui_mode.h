// The UI mode: the three engines registered with the application framework, the application
// context built on a thread of its own, then the window and its event loop.
//
//   update engine -> news service -> game engine -> builder (game, news, update; set-up hook,
//   invoke handler) -> application context on an 8 MiB thread -> application -> event loop
//
// The news service's configuration errors are fatal before any window; its cache load, with the
// picture proof of a full cache, goes on on a thread of its own while the window and its web
// engine start, and the page's news snapshot waits for it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "main/relaunch_continuation.h"
#include "update/context.h"

namespace tarnwhistle::main {

// Runs the UI mode to its end and gives the process's exit code: the application's exit code,
// kExitRefused after a fatal refusal, kExitContextCreationFailed when the application context
// cannot be built.
[[nodiscard]] int run_ui_mode(std::span<const std::string> process_args,
                              const update::Context& context, StartupUpdate start);

}  // namespace tarnwhistle::main
