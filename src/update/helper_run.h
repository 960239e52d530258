// One run of the update helper, the frame around the transaction engine: it takes the update
// locks, refuses while the game client starts or runs, checks that the helper itself is an
// intact bundle, builds the initial report, runs the operation and writes the final report.
//
//   bootstrap folder -> launcher-update.lock -> game root -> operation.lock -> client.lock
//   -> no game client -> active pointer's target -> own bundle intact -> initial report
//   -> execute_helper_operation -> ok or message -> final report -> locks closed
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/helper_operation.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kClientIntentRefused =
    "Client session intent requires examination";
inline constexpr std::string_view kGameRunning = "Game is already running";
inline constexpr std::string_view kHelperImageUnavailable = "Helper image unavailable";
inline constexpr std::string_view kHelperOfAnotherInstallation =
    "Launcher helper belongs to another installation";

// A helper works only on the installation whose bootstrap folder holds it: the running image
// must be <bootstrap folder>/<bundle>/helper.exe of `context`, compared as canonical paths.
// Otherwise, for a copy started with another installation's environment too, "Launcher helper
// belongs to another installation", before anything is written; an unreadable own image is
// "Helper image unavailable".
[[nodiscard]] Status check_helper_installation(const update::Context& context);

// Runs the helper operation and gives its final report, already written to `report_path`
// (`ok` true on success; otherwise the stage reached and the failure's first 512 characters).
// An error is returned only when no report could be built or the final report could not be
// written: the locks, the game client gate, the pointer, the helper's own image and bundle, the
// accepted state, and the writer's texts. The locks are held until it returns.
[[nodiscard]] Result<update::Report> run_helper(const update::Context& context,
                                               std::string_view operation,
                                               const std::optional<update::Request>& request,
                                               const std::filesystem::path& report_path,
                                               const HelperLimits& limits = {},
                                               const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
