// The launcher core's view of the update status: its initial value and the probe that tells
// whether a launcher update blocks game operations.
#pragma once

#include <filesystem>

#include "update/engine.h"

namespace tarnwhistle::main {

// "Mise à jour du launcher configurée." with the running version; ready for a check, nothing
// to apply, not busy.
[[nodiscard]] update::StatusFields initial_update_status();

// `transaction.json` in the bootstrap folder of `context`.
[[nodiscard]] std::filesystem::path transaction_file(const update::Context& context);

// True while the update status is busy or abandoned, and while `transaction.json` exists or its
// existence cannot be checked. The status lock is released before the file is checked.
[[nodiscard]] bool launcher_transaction_pending(const update::Engine& engine);

}  // namespace tarnwhistle::main
