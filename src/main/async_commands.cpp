#include "main/async_commands.h"

#include <memory>

#include "main/answers.h"

namespace tarnwhistle::main {
namespace {

// Runs `job` on its own thread and answers the call with its result; `interrupted` when the
// job throws or no thread can start.
void run_detached(const shell::Invoke& invoke, const Workers& workers,
                  std::function<Result<std::string>()> job, std::string_view interrupted) {
  const shell::InvokeResponder responder = invoke.responder;
  const Status started = workers.start_thread([job = std::move(job), responder, interrupted] {
    Result<std::string> answer = fail(interrupted);
    try {
      answer = job();
    } catch (...) {
      answer = fail(interrupted);
    }
    if (answer) {
      responder.resolve(std::move(*answer));
    } else {
      responder.reject(std::move(answer).error());
    }
  });
  if (!started) {
    responder.reject(std::string(interrupted));
  }
}

}  // namespace

void start_refresh_news(const shell::Invoke& invoke, const Workers& workers) {
  run_detached(
      invoke, workers,
      [app = invoke.app, refresh = workers.refresh_news] { return refresh(app); },
      kRefreshInterrupted);
}

void start_acknowledge_launcher_ready(const shell::Invoke& invoke, const Workers& workers) {
  run_detached(
      invoke, workers,
      [app = invoke.app, acknowledge = workers.acknowledge_ready]() -> Result<std::string> {
        const std::shared_ptr<update::Engine> engine = app.state<update::Engine>();
        if (!engine) {
          return fail(kUpdateStateUnavailable);
        }
        TW_TRY(acknowledge(*engine));
        return accepted_reply(true);
      },
      kAcknowledgementInterrupted);
}

}  // namespace tarnwhistle::main
