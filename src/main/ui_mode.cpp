#include "main/ui_mode.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "common/fault_point.h"
#include "embedded_config/news_start_up.h"
#include "game/engine.h"
#include "main/acknowledge_ready.h"
#include "main/app_workers.h"
#include "main/dispatcher.h"
#include "main/entry.h"
#include "main/game_start_up.h"
#include "main/report_fatal.h"
#include "main/shell_config.h"
#include "news/service.h"
#include "platform/thread.h"
#include "shell/app.h"

namespace tarnwhistle::main {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

int refuse(std::span<const std::string> process_args, std::string_view text,
           std::string_view cause) {
  report_fatal(process_args, wrap_text(text, cause));
  return kExitRefused;
}

// Builds the application context on its own thread; none when the thread cannot start or its
// body fails, each said on standard error.
std::optional<ShellConfig> build_context_on_thread() {
  std::optional<ShellConfig> built;
  bool body_failed = false;
  const auto started = platform::run_on_thread_and_join(
      kContextThreadStack, "app-context", [&built, &body_failed] {
        try {
          built = build_shell_config(embedded_web_assets());
        } catch (const std::exception&) {
          body_failed = true;
        }
      });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
    return std::nullopt;
  }
  if (body_failed || !built) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    return std::nullopt;
  }
  return built;
}

// The set-up hook's handles hold the application, which holds the engines: emptied once the
// event loop has ended so nothing keeps the other alive.
void release_app_handles(game::Engine& game, update::Engine& update) {
  if (auto slot = game.shared->app_handle.lock()) {
    (*slot)->reset();
  }
  if (auto status = update.status->lock()) {
    (*status)->app_handle.reset();
  }
}

}  // namespace

int run_ui_mode(std::span<const std::string> process_args, const update::Context& context,
                StartupUpdate start) {
  auto update = std::make_shared<update::Engine>(update::Engine{
      .context = context,
      .crash = {},
      .fault = {},
      .token = std::move(start.token),
      .status = std::make_shared<Guarded<update::UpdateStatus>>(
          update::UpdateStatus{std::nullopt, std::move(start.status)}),
      .ready_proof = nullptr,
  });
  // A relaunched launcher proves its build while the rest starts; the page's acknowledgement
  // takes the result.
  update->ready_proof = begin_ready_proof(update->context, update->token, start_worker_thread);

  // The cache's picture proof slows the window's own building more than it gains by running
  // beside it: its load starts once the window is built, beside the web engine's start.
  std::function<void()> cache_load;
  auto news = embedded_config::start_news_service([&cache_load](std::function<void()> load) {
    cache_load = std::move(load);
    return std::jthread();
  });
  if (!news) {
    return refuse(process_args, "News configuration refused: {}", news.error());
  }
  auto news_service = std::make_shared<news::Service>(std::move(*news));
  auto game = start_game_engine();
  if (!game) {
    return refuse(process_args, "Game configuration refused: {}", game.error());
  }
  auto game_engine = std::make_shared<game::Engine>(std::move(*game));

  shell::AppBuilder builder;
  builder.manage(game_engine)
      .manage(news_service)
      .manage(update)
      .setup(setup_hook)
      .invoke_handler(invoke_handler(app_workers()));

  // The cold-start benchmark's test flavour ends the program at each step to show where start-up
  // time goes.
  fault_point("ui.engines_ready");
  auto config = build_context_on_thread();
  if (!config) {
    return kExitContextCreationFailed;
  }
  auto app = builder.build(std::move(*config));
  if (!app) {
    return refuse(process_args, "Cannot start Tarnwhistle launcher: {}", app.error());
  }
  fault_point("ui.window_built");
  *news_service->cache_load = news::Service::load_on_own_thread(std::move(cache_load));
  const int code = app->run();
  release_app_handles(*game_engine, *update);
  return code;
}

}  // namespace tarnwhistle::main
