#include "main/answers.h"

#include "main/update_status.h"
#include "records/encode_json.h"
#include "release/running_version.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::main {
namespace {

// The game engine always holds its compiled-in distribution, so these never change.
constexpr std::string_view kConfigurationMessage =
    "Distribution publique configurée : téléchargements HTTPS et publications signées.";

ConfigurationView configuration_view() {
  return {.state = "production", .message = std::string(kConfigurationMessage)};
}

}  // namespace

Result<std::string> accepted_reply(bool accepted) {
  return records::encode_json(CommandAccepted{.accepted = accepted});
}

Result<std::string> launcher_snapshot(game::Engine& game, const update::Engine& update) {
  LauncherSnapshot snapshot;
  {
    auto status = game.shared->status.lock();
    if (!status) {
      return fail(kRuntimeStateUnavailable);
    }
    snapshot.game = **status;
  }
  // Taken after the game lock is released: the two locks are never held together.
  const bool available = !snapshot.game.busy && !launcher_transaction_pending(update);
  snapshot.app_version = update_core::running_launcher_version();
  snapshot.platform = kPlatform;
  snapshot.configuration = configuration_view();
  snapshot.capabilities = {
      .install = available, .repair = available, .launch = available, .verify = available};
  return records::encode_json(snapshot);
}

Result<std::string> update_snapshot(update::Engine& update) {
  update::StatusFields shown;
  {
    auto status = update.status->lock();
    if (!status) {
      return fail(kUpdateStateUnavailable);
    }
    update::StatusFields& fields = (*status)->shown;
    if (fields.state == "recovery") {
      const Result<bool> exists = safe_fs::path_exists(transaction_file(update.context));
      if (exists && !*exists) {
        fields = initial_update_status();
        fields.state = "current";
        fields.message = "Le launcher est à jour.";
      }
    }
    shown = fields;
  }
  return records::encode_json(shown);
}

}  // namespace tarnwhistle::main
