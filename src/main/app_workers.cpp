#include "main/app_workers.h"

#include <memory>

#include "main/acknowledge_ready.h"
#include "main/update_worker.h"
#include "news/refresh.h"
#include "news/service.h"
#include "news/snapshot.h"

namespace tarnwhistle::main {
namespace {

Result<std::shared_ptr<news::Service>> news_service(const shell::AppHandle& app) {
  auto service = app.state<news::Service>();
  if (!service) {
    return fail(kNewsStateUnavailable);
  }
  return service;
}

void news_snapshot(const shell::AppHandle& app,
                   std::function<void(Result<std::string>)> answer) {
  const auto service = news_service(app);
  if (!service) {
    answer(fail(service.error()));
    return;
  }
  // The main loop never waits for the cache load: the answer follows it.
  const std::shared_ptr<news::ShownSnapshot> shown = (*service)->shown;
  shown->when_filled([shown, answer = std::move(answer)] {
    const Result<news::NewsSnapshot> snapshot = shown->copy();
    answer(snapshot ? Result<std::string>(news::serialize_snapshot(*snapshot))
                    : fail(snapshot.error()));
  });
}

Result<std::string> refresh_news(const shell::AppHandle& app) {
  TW_ASSIGN_OR_RETURN(const auto service, news_service(app));
  TW_ASSIGN_OR_RETURN(const news::NewsSnapshot snapshot,
                      news::refresh(*service->shown, *service->refresh_gate, *service->runtime));
  return news::serialize_snapshot(snapshot);
}

}  // namespace

Workers app_workers() {
  return Workers{
      .start_thread = start_worker_thread,
      .game_worker = game::operation_thread_main,
      .update_worker = launcher_update_worker_thread,
      .news_snapshot = news_snapshot,
      .refresh_news = refresh_news,
      .acknowledge_ready =
          [](update::Engine engine) {
            return acknowledge_launcher_ready_task(engine.context, engine.token, {},
                                                   Clock::real(), engine.ready_proof.get());
          },
  };
}

}  // namespace tarnwhistle::main
