#include "main/dispatcher.h"

#include <memory>

#include "common/fault_point.h"
#include "game/engine.h"
#include "main/answers.h"
#include "main/async_commands.h"
#include "main/control_commands.h"
#include "main/operation_args.h"
#include "update/engine.h"

namespace tarnwhistle::main {
namespace {

enum class Command {
  kRefreshNews,
  kGetNewsSnapshot,
  kStartGameOperation,
  kGetLauncherSnapshot,
  kCancelGameOperation,
  kStartLauncherUpdate,
  kAcknowledgeLauncherReady,
  kGetLauncherUpdateSnapshot,
};

// Compared byte for byte: no case folding, no trimming.
std::optional<Command> select(std::string_view name) {
  static constexpr std::pair<std::string_view, Command> kCommands[] = {
      {"refresh_news", Command::kRefreshNews},
      {"get_news_snapshot", Command::kGetNewsSnapshot},
      {"start_game_operation", Command::kStartGameOperation},
      {"get_launcher_snapshot", Command::kGetLauncherSnapshot},
      {"cancel_game_operation", Command::kCancelGameOperation},
      {"start_launcher_update", Command::kStartLauncherUpdate},
      {"acknowledge_launcher_ready", Command::kAcknowledgeLauncherReady},
      {"get_launcher_update_snapshot", Command::kGetLauncherUpdateSnapshot},
  };
  for (const auto& [known, command] : kCommands) {
    if (name == known) {
      return command;
    }
  }
  return std::nullopt;
}

void answer(const shell::InvokeResponder& responder, Result<std::string> result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(std::move(result).error());
  }
}

void answer(const shell::Invoke& invoke, Result<std::string> result) {
  answer(invoke.responder, std::move(result));
}

// The engines are registered before the window opens; a missing one reads as unusable state.
Result<std::shared_ptr<game::Engine>> game_engine(const shell::AppHandle& app) {
  auto engine = app.state<game::Engine>();
  if (!engine) {
    return fail(kRuntimeStateUnavailable);
  }
  return engine;
}

Result<std::shared_ptr<update::Engine>> update_engine(const shell::AppHandle& app) {
  auto engine = app.state<update::Engine>();
  if (!engine) {
    return fail(kUpdateStateUnavailable);
  }
  return engine;
}

Result<std::string> run_command(Command command, const shell::Invoke& invoke,
                                const Workers& workers) {
  switch (command) {
    case Command::kGetLauncherSnapshot: {
      TW_ASSIGN_OR_RETURN(auto game, game_engine(invoke.app));
      TW_ASSIGN_OR_RETURN(auto update, update_engine(invoke.app));
      return launcher_snapshot(*game, *update);
    }
    case Command::kGetLauncherUpdateSnapshot: {
      TW_ASSIGN_OR_RETURN(auto update, update_engine(invoke.app));
      return update_snapshot(*update);
    }
    case Command::kStartGameOperation: {
      const auto operation = parse_game_operation(invoke.args_json);
      if (!operation) {
        return fail(invalid_args(invoke.command, operation.error()));
      }
      TW_ASSIGN_OR_RETURN(auto game, game_engine(invoke.app));
      TW_ASSIGN_OR_RETURN(auto update, update_engine(invoke.app));
      return start_game_operation(*game, *update, *operation, workers);
    }
    case Command::kCancelGameOperation: {
      TW_ASSIGN_OR_RETURN(auto game, game_engine(invoke.app));
      return cancel_game_operation(*game);
    }
    case Command::kStartLauncherUpdate: {
      const auto operation = parse_update_operation(invoke.args_json);
      if (!operation) {
        return fail(invalid_args(invoke.command, operation.error()));
      }
      TW_ASSIGN_OR_RETURN(auto update, update_engine(invoke.app));
      return start_launcher_update(*update, *operation, workers);
    }
    case Command::kGetNewsSnapshot:
    case Command::kRefreshNews:
    case Command::kAcknowledgeLauncherReady:
      break;
  }
  return fail("unreachable");
}

}  // namespace

bool dispatch_invoke(const shell::Invoke& invoke, const Workers& workers) {
  const std::optional<Command> command = select(invoke.command);
  if (!command) {
    return false;
  }
  switch (*command) {
    case Command::kRefreshNews:
      start_refresh_news(invoke, workers);
      return true;
    case Command::kAcknowledgeLauncherReady:
      start_acknowledge_launcher_ready(invoke, workers);
      return true;
    case Command::kGetNewsSnapshot:
      workers.news_snapshot(invoke.app,
                            [responder = invoke.responder](Result<std::string> snapshot) {
                              answer(responder, std::move(snapshot));
                            });
      return true;
    case Command::kGetLauncherSnapshot: {
      auto snapshot = run_command(*command, invoke, workers);
      const bool answered = snapshot.has_value();
      answer(invoke, std::move(snapshot));
      if (answered) {
        // Where the cold-start benchmark's test flavour ends the program.
        fault_point("ui.launcher_snapshot_answered");
      }
      return true;
    }
    default:
      answer(invoke, run_command(*command, invoke, workers));
      return true;
  }
}

shell::InvokeHandler invoke_handler(Workers workers) {
  return [workers = std::move(workers)](shell::Invoke invoke) {
    if (!dispatch_invoke(invoke, workers)) {
      invoke.responder.reject(wrap_text(kCommandNotFound, invoke.command));
    }
  };
}

void setup_hook(const shell::AppHandle& app) {
  const auto exit_with = [app](int code) { app.exit(code); };
  if (const auto game = app.state<game::Engine>()) {
    if (auto slot = game->shared->app_handle.lock()) {
      **slot = game::AppHandle(exit_with);
    }
  }
  if (const auto update = app.state<update::Engine>()) {
    if (auto status = update->status->lock()) {
      (*status)->app_handle = update::AppHandle(exit_with);
    }
  }
}

}  // namespace tarnwhistle::main
