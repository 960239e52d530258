// The page's eight commands: the invoke handler selects a command by its exact name, reads its
// `operation` argument where it has one, looks up the shared engines it needs and answers the
// call, at once or later from a worker thread. Any other name is left to the framework.
//
//   get_launcher_snapshot, get_launcher_update_snapshot, get_news_snapshot  -> answered at once
//                                        (the news snapshot once the cache load has stored it)
//   start_game_operation, cancel_game_operation, start_launcher_update      -> accepted or refused
//   refresh_news, acknowledge_launcher_ready                                -> answered by a worker
#pragma once

#include <string_view>

#include "main/workers.h"
#include "shell/app.h"

namespace tarnwhistle::main {

// The framework's answer to a command the dispatcher does not know.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";

// True for the eight commands, whose call is answered (at once or by the command's worker);
// false for any other name, whose call is left unanswered.
[[nodiscard]] bool dispatch_invoke(const shell::Invoke& invoke, const Workers& workers);

// The application's invoke handler: dispatches the call and answers an unknown name with
// "Command {} not found".
[[nodiscard]] shell::InvokeHandler invoke_handler(Workers workers);

// The set-up hook: gives the game engine and the update engine the means to end the
// application. A slot whose lock was abandoned is left alone; the hook never fails.
void setup_hook(const shell::AppHandle& app);

}  // namespace tarnwhistle::main
