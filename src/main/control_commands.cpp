#include "main/control_commands.h"

#include "main/answers.h"
#include "main/update_status.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::main {

Result<std::string> start_game_operation(game::Engine& game, const update::Engine& update,
                                         game::GameOperation operation,
                                         const Workers& workers) {
  if (launcher_transaction_pending(update)) {
    return fail("Launcher update blocks game operations");
  }
  {
    auto status = game.shared->status.lock();
    if (!status) {
      return fail(kRuntimeStateUnavailable);
    }
    game::OperationStatus& fields = **status;
    if (fields.busy) {
      return fail("Une opération est déjà en cours.");
    }
    game.shared->cancel.exchange(false);
    fields.busy = true;
    fields.can_cancel = true;
    fields.state = game::status::kRunning;
    fields.stage = game::stage::kInitializing;
    fields.message = "Vérification de la confiance locale…";
    fields.downloaded = 0;
    fields.total = 0;
  }
  game::WorkerInput input{.context = game.context, .shared = game.shared, .kind = operation};
  const Status started =
      workers.start_thread([input = std::move(input), worker = workers.game_worker]() mutable {
        worker(std::move(input));
      });
  if (!started) {
    if (auto status = game.shared->status.lock()) {
      game::OperationStatus& fields = **status;
      fields.busy = false;
      fields.can_cancel = false;
      fields.state = game::status::kError;
      fields.message = wrap_text("Worker unavailable: {}", started.error());
    }
    return fail("Impossible de démarrer l’opération.");
  }
  return accepted_reply(true);
}

Result<std::string> cancel_game_operation(game::Engine& game) {
  auto status = game.shared->status.lock();
  if (!status) {
    return fail(kRuntimeStateUnavailable);
  }
  if (!(*status)->busy) {
    return fail("Aucune opération en cours.");
  }
  if (!(*status)->can_cancel) {
    return fail("Le jeu est démarré : annulation indisponible.");
  }
  game.shared->cancel.exchange(true);
  return accepted_reply(true);
}

Result<std::string> start_launcher_update(const update::Engine& update, UpdateOperation operation,
                                          const Workers& workers) {
  TW_ASSIGN_OR_RETURN(const bool pending, safe_fs::path_exists(transaction_file(update.context)));
  if (pending) {
    return fail("Launcher recovery pending");
  }
  update::StatusFields before;
  {
    auto status = update.status->lock();
    if (!status) {
      return fail(kUpdateStateUnavailable);
    }
    update::StatusFields& fields = (*status)->shown;
    if (fields.busy) {
      return fail("Another launcher update operation is running");
    }
    if (operation == UpdateOperation::kApply && !fields.can_apply) {
      return fail("Check launcher update before applying");
    }
    before = fields;
    fields.busy = true;
    fields.state = "running";
    fields.stage = "locking";
    fields.message = "Vérification de la mise à jour du launcher…";
    fields.can_check = false;
    fields.can_apply = false;
  }
  const Status started = workers.start_thread(
      [engine = update, operation, worker = workers.update_worker]() mutable {
        worker(std::move(engine), operation);
      });
  if (!started) {
    // Nothing runs that would ever clear busy, which would block every game command: give the
    // status back as it was before this start.
    if (auto status = update.status->lock()) {
      (*status)->shown = before;
    }
    return fail_wrapped("Launcher update worker unavailable: {}", started.error());
  }
  return accepted_reply(true);
}

}  // namespace tarnwhistle::main
