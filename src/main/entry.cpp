#include "main/entry.h"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "main/helper_mode.h"
#include "main/launcher_args.h"
#include "main/relaunch_continuation.h"
#include "common/utf8.h"
#include "install_config/config.h"
#include "install_config/private_folders.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "main/report_fatal.h"
#include "main/setup_mode.h"
#include "main/ui_mode.h"
#include "embedded_config/update_config.h"
#include "update/session.h"
#include "update/context.h"

namespace tarnwhistle::main {
namespace {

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
  if (const Status kept = install_config::keep_launcher_folders_private(); !kept) {
    return refuse_update(process_args, kept.error());
  }
  const auto gate = install_config::check_startup();
  if (!gate) {
    return refuse_update(process_args, gate.error());
  }
  if (const Status kept = install_config::keep_game_root_private(gate->root); !kept) {
    return refuse_update(process_args, kept.error());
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
    const Result<int> helper = run_helper_mode(*context, *options);
    return helper ? *helper : refuse_update(process_args, helper.error());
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
    return run_ui_mode(process_args, *context, relaunch_update(std::move(token)));
  }
  const auto executable = platform::current_executable_path();
  if (!executable) {
    return refuse_update(process_args, kImageUnavailable);
  }
  const auto registered = update_core::register_launcher_start(*context, *executable);
  if (!registered) {
    return refuse_update(process_args, registered.error());
  }
  return run_ui_mode(process_args, *context, direct_start_update());
}

void run_to_end(std::span<const std::string> process_args) {
  platform::end_process(run(process_args));
}

}  // namespace tarnwhistle::main
