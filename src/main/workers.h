// How the commands start their work away from the main thread, and the blocking jobs of the
// neighbouring engines that the dispatcher runs there. The UI start-up gives the real ones.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"
#include "game/operation_worker.h"
#include "main/operation_args.h"
#include "shell/app.h"
#include "update/engine.h"

namespace tarnwhistle::main {

// The platform's default thread stack, which every worker thread gets.
inline constexpr std::size_t kWorkerStackBytes = 2 * 1024 * 1024;

struct Workers {
  // Starts a detached thread that runs `body`; the OS error description when none can start
  // (`body` then never runs).
  std::function<Status(std::function<void()> body)> start_thread;
  // The body of the "game-operation" thread.
  std::function<void(game::WorkerInput)> game_worker;
  // The body of the launcher-update worker thread.
  std::function<void(update::Engine, UpdateOperation)> update_worker;
  // Gives `answer` the stored news snapshot as the page's JSON, or a refusal: at once, or, while
  // the cache load has not stored the first snapshot yet, from the load's thread once it has.
  std::function<void(const shell::AppHandle&, std::function<void(Result<std::string>)> answer)>
      news_snapshot;
  // Blocking: one news refresh; its snapshot as the page's JSON, or a refusal.
  std::function<Result<std::string>(const shell::AppHandle&)> refresh_news;
  // Blocking: the relaunch acknowledgement on a copy of the update engine.
  std::function<Status(update::Engine)> acknowledge_ready;
};

// A detached thread with kWorkerStackBytes of stack.
[[nodiscard]] Status start_worker_thread(std::function<void()> body);

}  // namespace tarnwhistle::main
