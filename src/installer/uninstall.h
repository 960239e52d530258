// Setup's uninstall: marks the registered installation as uninstalled by copying the active
// pointer to uninstalled.json in the bootstrap folder and, with "--remove-game" "true", deletes
// the official game files. It removes no launcher file and no launcher record.
//
//   no journal pending -> "--remove-game" true/false -> registration verified -> this build's
//   launcher state -> (true) the listed game files deleted -> uninstalled.json written
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "installer/operation.h"
#include "update/context.h"

namespace tarnwhistle::installer {

inline constexpr std::string_view kInterruptedSetupRequiresRecovery =
    "Interrupted Setup requires recovery";
inline constexpr std::string_view kRemoveGameOptionRequired = "Remove-game option required";
inline constexpr std::string_view kRemoveGameBooleanRefused = "Remove-game boolean refused";

// What the shared preparation hands over; the caller holds the three Setup locks throughout.
struct UninstallInput {
  const update::Context& context;
  // The configured game root.
  const std::filesystem::path& game_root;
  // Whether install-pending.json existed when the preparation looked, before the locks.
  bool journal_pending = false;
  // The official game files of the configured root.
  const std::vector<std::filesystem::path>& game_files;
  const Options& options;
};

// Refusals, first wins: "Interrupted Setup requires recovery", "Remove-game option required",
// "Remove-game boolean refused", verify_registration's, read_state's, ensure_same_version's,
// remove_inventory's (files deleted before a failure stay deleted, uninstalled.json is then not
// written), the atomic writer's.
[[nodiscard]] Status run_uninstall(const UninstallInput& input);

}  // namespace tarnwhistle::installer
