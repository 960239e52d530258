#include "main/update_worker.h"

namespace tarnwhistle::main {

std::string_view operation_word(UpdateOperation operation) {
  return operation == UpdateOperation::kApply ? "apply" : "check";
}

void run_launcher_update_worker(update::Engine engine, UpdateOperation /*operation*/,
                                const UpdateWorkerLimits& /*limits*/, const Clock& /*clock*/) {
  // FIXME: the helper run is not built yet; every start ends as an unavailable update.
  if (auto status = engine.status->lock()) {
    auto& shown = (*status)->shown;
    shown.busy = false;
    shown.can_check = true;
    shown.state = "error";
    shown.message = std::string(kUpdateUnavailableMessage);
  }
}

void launcher_update_worker_thread(update::Engine engine, UpdateOperation operation) {
  run_launcher_update_worker(std::move(engine), operation);
}

}  // namespace tarnwhistle::main
