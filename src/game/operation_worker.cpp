// The game operation worker: pipeline, outcome, publication, and the exit after a launch.
#include "game/operation_worker.h"

#include <exception>
#include <string>
#include <utility>

#include "game/outcome_messages.h"
#include "platform/thread.h"

namespace tarnwhistle::game {

Operation new_operation(std::shared_ptr<const Context> context,
                        std::shared_ptr<EngineShared> shared, GameOperation kind) {
  return Operation{.progress = new_progress(kind),
                   .commit = std::nullopt,
                   .context = std::move(context),
                   .shared = std::move(shared),
                   .generation = 0};
}

void operation_thread_main(WorkerInput input) {
  platform::name_current_thread("game-operation");
  run_operation_worker(std::move(input));
}

void run_operation_worker(WorkerInput input, const PipelineSteps& steps) {
  const GameOperation kind = input.kind;
  Operation operation = new_operation(std::move(input.context), std::move(input.shared), kind);

  Ending ending = Ending::kSucceeded;
  std::string error;
  try {
    Status result = run_operation(operation, kind, steps);
    if (!result) {
      ending = Ending::kFailed;
      error = std::move(result).error();
    }
  } catch (...) {
    // A fatal error ends this operation only; the disk stays as the interrupted step left it and
    // the lock files were closed as the error left the pipeline.
    ending = Ending::kFatal;
  }

  const Progress& progress = operation.progress;
  const Outcome outcome = choose_outcome(kind, ending, error, progress.stage);
  EngineShared& shared = *operation.shared;
  if (auto status = shared.status.lock()) {
    OperationStatus& record = **status;
    record.busy = false;
    record.can_cancel = false;
    record.state = outcome.state;
    record.message = outcome.message;
    record.stage = progress.stage;
    record.installed_version = progress.installed_version;
    record.available_version = progress.available_version;
  }

  // Only after the outcome is published, and never under the status lock.
  if (kind == GameOperation::kLaunch && ending == Ending::kSucceeded) {
    if (auto handle = shared.app_handle.lock(); handle && (*handle)->has_value()) {
      (***handle)(0);
    }
  }
}

}  // namespace tarnwhistle::game
