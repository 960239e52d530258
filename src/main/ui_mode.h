// The UI mode: the three engines registered with the application framework, the application
// context built on a thread of its own, then the window and its event loop.
//
//   update engine -> news service -> game engine -> builder (game, news, update; set-up hook,
//   invoke handler) -> application context on an 8 MiB thread -> application -> event loop
#pragma once

#include <optional>
#include <span>
#include <string>

#include "update/context.h"
#include "update/engine.h"

namespace tarnwhistle::main {

// How the update side starts: the status the page first sees and, in a launcher relaunched by
// its own update, the update token its acknowledgement names.
struct UpdateStart {
  update::StatusFields status;
  std::optional<std::string> token;
};

// The update start of a directly started launcher: the initial status, no token.
[[nodiscard]] UpdateStart direct_update_start();

// Runs the UI mode to its end and gives the process's exit code: the application's exit code,
// kExitRefused after a fatal refusal, kExitContextCreationFailed when the application context
// cannot be built.
[[nodiscard]] int run_ui_mode(std::span<const std::string> process_args,
                              const update::Context& context, UpdateStart start);

}  // namespace tarnwhistle::main
