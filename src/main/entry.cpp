#include "main/entry.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "main/launcher_args.h"
#include "main/relaunch_continuation.h"
#include "common/utf8.h"
#include "install_config/config.h"
#include "platform/environment.h"
#include "main/report_fatal.h"
#include "main/setup_mode.h"
#include "main/shell_config.h"
#include "embedded_config/update_config.h"
#include "platform/thread.h"
#include "update/context.h"

namespace tarnwhistle::main {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
// Appended to LOCALAPPDATA as one component text.
constexpr std::string_view kBootstrapFolder = "TarnwhistleLauncher/bootstrap";

int refuse(std::span<const std::string> process_args, std::string_view text,
           std::string_view cause) {
  report_fatal(process_args, fmt::format(fmt::runtime(text), cause));
  return kExitRefused;
}

int refuse_update(std::span<const std::string> process_args, std::string_view cause) {
  return refuse(process_args, "Launcher update refused: {}", cause);
}

// Builds the application context on its own thread; exits the process with 101 when the thread
// cannot start or its body fails.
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

// `update` is the token and status the update side of the window starts from.
int run_ui_mode(std::span<const std::string> process_args,
                [[maybe_unused]] const StartupUpdate& update = direct_start_update()) {
  // FIXME: the update engine, the news service and the game engine are registered here once
  // they exist; the window is built from the context below.
  const auto context = build_context_on_thread();
  if (!context) {
    return kExitContextCreationFailed;
  }
  return refuse(process_args, "Cannot start Tarnwhistle launcher: {}",
                "the application window is not available in this build");
}

}  // namespace

bool selects_setup_mode(std::span<const std::string> args) {
  for (const auto& arg : args) {
    // The joined forms of the two game options do not select Setup; a joined installer option
    // does, and the Setup parser then refuses it.
    if (arg.starts_with("--installer-") || arg == "--game-root" || arg == "--remove-game") {
      return true;
    }
  }
  return false;
}

int run(std::span<const std::string> process_args) {
  const auto args = process_args.empty() ? process_args : process_args.subspan(1);
  if (selects_setup_mode(args)) {
    return run_setup_mode(args);
  }

  const auto options = parse_launcher_args(args);
  if (!options) {
    return refuse_update(process_args, options.error());
  }
  auto update_config = update_core::load_update_config();
  if (!update_config) {
    return refuse_update(process_args, update_config.error());
  }
  const auto local_app_data = platform::local_app_data_folder();
  if (!local_app_data || !is_valid_utf8(*local_app_data)) {
    return refuse_update(process_args, "LOCALAPPDATA unavailable");
  }
  // The start-up gate runs in every mode but Setup, the helper mode included, so an unfinished
  // Setup blocks everything until it is rerun.
  const auto gate = install_config::check_startup();
  if (!gate) {
    return refuse_update(process_args, gate.error());
  }
  const auto transport = update_core::launcher_client_options();
  if (!transport) {
    return refuse_update(process_args, transport.error());
  }
  const auto context =
      update_core::build_context(std::move(*update_config),
                                 std::filesystem::path(*local_app_data) / kBootstrapFolder,
                                 gate->root, *transport);
  if (!context) {
    return refuse_update(process_args, context.error());
  }

  if (options->contains(kLauncherHelper)) {
    return refuse_update(process_args, "the update helper is not available in this build");
  }
  if (options->contains(kLauncherUpdateToken) || bootstrap_started_flag(*options)) {
    std::optional<std::string> token;
    if (const auto given = options->find(kLauncherUpdateToken); given != options->end()) {
      token = given->second;
    }
    const Status continued = continue_relaunch(*context, token);
    if (!continued) {
      return refuse_update(process_args, continued.error());
    }
    return run_ui_mode(process_args, relaunch_update(std::move(token)));
  }
  // FIXME: a direct start registers itself with the self-update here.
  return run_ui_mode(process_args);
}

}  // namespace tarnwhistle::main
