// The body of the "game-operation" thread: runs one operation through the pipeline, keeps a fatal
// error inside it from ending the launcher, publishes the outcome the page polls, and after a
// successful launch ends the launcher so that only the game runs.
#pragma once

#include <memory>

#include "game/engine.h"
#include "game/operation.h"
#include "game/pipeline.h"

namespace tarnwhistle::game {

// What the dispatcher hands the thread: shares of the engine's parts and the operation kind.
struct WorkerInput {
  std::shared_ptr<const Context> context;
  std::shared_ptr<EngineShared> shared;
  GameOperation kind = GameOperation::kInstall;
};

// A fresh operation of `kind` on the engine's parts: a new progress record, no commit,
// generation 0.
[[nodiscard]] Operation new_operation(std::shared_ptr<const Context> context,
                                      std::shared_ptr<EngineShared> shared, GameOperation kind);

// The thread's start routine: names the thread "game-operation" and runs the worker.
void operation_thread_main(WorkerInput input);

// Runs the operation and publishes, in one step under the status lock, busy and canCancel false,
// the outcome's state and message, the last stage and both versions of the progress record (the
// byte counters keep their last values). Nothing is published while the status lock is
// abandoned. A successful launch then asks the application handle, when there is one, to exit
// with code 0. Cannot fail.
void run_operation_worker(WorkerInput input,
                          const PipelineSteps& steps = default_pipeline_steps());

}  // namespace tarnwhistle::game
