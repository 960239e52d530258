// Setup mode behind the launcher core: one operation per process, "info", "install" or
// "uninstall", answered as a JSON object or refused with a text.
//
//   prelude: install.json (configured game root) -> fixed flag -> embedded configuration
//     -> bootstrap folder -> update context -> operation word and option count
//   info: the pending journal's root when one is pending, else the configured root; no lock
//   install / uninstall: operation's game root -> fixed-root rule -> first journal (install)
//     -> destination checks (install) -> launcher-update.lock -> registered reinstall checks
//     (install) -> launcher idle -> operation.lock, client.lock of the configured root
//     -> game inventory -> install.json unchanged -> uninstall, or second journal and the
//     install transaction
//   the locks are released client.lock, operation.lock, launcher-update.lock, however it ends.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/result.h"
#include "installer/answer.h"

namespace tarnwhistle::installer {

// The Setup option map: option name to its non-empty value. The launcher core fills it with
// "--installer-report" and whichever of "--installer-operation", "--game-root" and
// "--remove-game" were given; every entry counts towards the operation's option count.
using Options = std::map<std::string, std::string>;

inline constexpr std::string_view kOperationOption = "--installer-operation";
inline constexpr std::string_view kReportOption = "--installer-report";
inline constexpr std::string_view kGameRootOption = "--game-root";
inline constexpr std::string_view kRemoveGameOption = "--remove-game";

// Runs `operation` ("info", "install" or "uninstall"; the empty text when the option was absent)
// with `options`. Info answers the configuration fields; install and uninstall answer an empty
// object. Refusals: "Info arguments refused", "Installer operation/arguments refused", "Game root
// required", "Registered game root cannot be changed", "Existing game history requires manual
// treatment; automatic migration is unavailable", "Setup only reinstalls the identical T6
// executable", "Fixed T6 target parent missing", "Game configuration changed during Setup",
// "Setup changed before locks were acquired", "Filesystem refused: {}", the uninstall's, and the
// texts of everything it calls, unchanged.
[[nodiscard]] Result<Answer> run_operation(std::string_view operation, const Options& options);

}  // namespace tarnwhistle::installer
