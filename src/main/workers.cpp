/*
 * Starts each worker thread detached through the platform call, with kWorkerStackBytes of stack.
 */
#include "main/workers.h"

#include "platform/thread.h"

namespace tarnwhistle::main {

Status start_worker_thread(std::function<void()> body) {
  return platform::start_detached_thread(kWorkerStackBytes, std::move(body));
}

}  // namespace tarnwhistle::main
