// The commands that start or stop work: each checks its engine's state, changes the status the
// page polls under one hold of its lock, starts the worker thread after the lock is released,
// and answers {"accepted":true} or a refusal text.
#pragma once

#include <string>

#include "common/result.h"
#include "game/engine.h"
#include "main/operation_args.h"
#include "main/workers.h"
#include "update/engine.h"

namespace tarnwhistle::main {

// Refused while a launcher update is pending or the game is busy. A worker thread that cannot
// start leaves the status in "error" ("Worker unavailable: {}") and refuses
// "Impossible de démarrer l’opération.".
[[nodiscard]] Result<std::string> start_game_operation(game::Engine& game,
                                                       const update::Engine& update,
                                                       game::GameOperation operation,
                                                       const Workers& workers);

// Asks the running operation to stop at its next cancellation point.
[[nodiscard]] Result<std::string> cancel_game_operation(game::Engine& game);

// Refused while a transaction is pending, a launcher update runs, or for an apply that no
// check has made possible. A worker thread that cannot start gives the status back as it was
// and refuses "Launcher update worker unavailable: {}".
[[nodiscard]] Result<std::string> start_launcher_update(const update::Engine& update,
                                                        UpdateOperation operation,
                                                        const Workers& workers);

}  // namespace tarnwhistle::main
