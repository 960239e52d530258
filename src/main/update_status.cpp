#include "main/update_status.h"

#include "release/running_version.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::main {

update::StatusFields initial_update_status() {
  update::StatusFields fields;
  fields.state = "idle";
  fields.stage = "idle";
  fields.message = "Mise à jour du launcher configurée.";
  fields.installed_version = update_core::running_launcher_version();
  fields.can_check = true;
  return fields;
}

std::filesystem::path transaction_file(const update::Context& context) {
  return context.bootstrap / "transaction.json";
}

bool launcher_transaction_pending(const update::Engine& engine) {
  {
    auto status = engine.status->lock();
    if (!status || (*status)->shown.busy) {
      return true;
    }
  }
  const Result<bool> exists = safe_fs::path_exists(transaction_file(engine.context));
  return !exists || *exists;
}

}  // namespace tarnwhistle::main
