#include "installer/uninstall.h"

#include "common/fault_point.h"
#include "game/inventory.h"
#include "installer/destination.h"
#include "installer/install.h"
#include "installer/registration.h"
#include "update/launcher_state.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::installer {
namespace {

// "true" or "false" exactly; letter case counts.
Result<bool> remove_game_requested(const Options& options) {
  const auto option = options.find(std::string(kRemoveGameOption));
  if (option == options.end()) {
    return fail(kRemoveGameOptionRequired);
  }
  if (option->second == "true") {
    return true;
  }
  if (option->second == "false") {
    return false;
  }
  return fail(kRemoveGameBooleanRefused);
}

}  // namespace

Status run_uninstall(const UninstallInput& input) {
  if (input.journal_pending) {
    return fail(kInterruptedSetupRequiresRecovery);
  }
  TW_ASSIGN_OR_RETURN(const bool remove_game, remove_game_requested(input.options));
  TW_ASSIGN_OR_RETURN(const auto pointer, verify_registration(input.context, input.game_root));
  TW_ASSIGN_OR_RETURN(const auto state, update_core::read_state(input.context));
  TW_TRY(ensure_same_version(state, input.context.config.update));
  if (remove_game) {
    // One file at a time, so a crash test can end the run between two deletions; a rerun skips
    // what is already gone.
    for (const auto& file : input.game_files) {
      TW_TRY(game::remove_inventory({file}));
      fault_point("uninstall.removed");
    }
  }
  return update_core::write_json_atomic(input.context.bootstrap / kUninstalledFileName, pointer);
}

}  // namespace tarnwhistle::installer
