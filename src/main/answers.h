// The answers the launcher core writes itself: the launcher and update snapshots and the
// acceptance of a start or cancel. Each is one compact JSON object, members in a fixed order,
// texts in UTF-8; a refusal is a plain text instead.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "common/result.h"
#include "game/engine.h"
#include "records/record.h"
#include "update/engine.h"

namespace tarnwhistle::main {

// The refusals of the snapshots whose status lock was abandoned.
inline constexpr std::string_view kRuntimeStateUnavailable = "Runtime state unavailable";
inline constexpr std::string_view kUpdateStateUnavailable = "Launcher update state unavailable";

// The platform the page labels: the system this build runs on.
inline constexpr std::string_view kPlatform = "linux";

struct ConfigurationView {
  std::string state;
  std::string message;

  static constexpr std::string_view kRecordName = "configuration";
  static constexpr auto fields() {
    return std::tuple{records::field("state", &ConfigurationView::state),
                      records::field("message", &ConfigurationView::message)};
  }
};

struct Capabilities {
  bool install = false;
  bool repair = false;
  bool launch = false;
  bool verify = false;

  static constexpr std::string_view kRecordName = "capabilities";
  static constexpr auto fields() {
    return std::tuple{records::field("install", &Capabilities::install),
                      records::field("repair", &Capabilities::repair),
                      records::field("launch", &Capabilities::launch),
                      records::field("verify", &Capabilities::verify)};
  }
};

struct LauncherSnapshot {
  std::string app_version;
  std::string platform;
  ConfigurationView configuration;
  Capabilities capabilities;
  game::OperationStatus game;

  static constexpr std::string_view kRecordName = "LauncherSnapshot";
  static constexpr auto fields() {
    return std::tuple{records::field("appVersion", &LauncherSnapshot::app_version),
                      records::field("platform", &LauncherSnapshot::platform),
                      records::field("configuration", &LauncherSnapshot::configuration),
                      records::field("capabilities", &LauncherSnapshot::capabilities),
                      records::field("game", &LauncherSnapshot::game)};
  }
};

struct CommandAccepted {
  bool accepted = false;

  static constexpr std::string_view kRecordName = "CommandAccepted";
  static constexpr auto fields() {
    return std::tuple{records::field("accepted", &CommandAccepted::accepted)};
  }
};

// {"accepted":<value>}.
[[nodiscard]] Result<std::string> accepted_reply(bool accepted);

// Copies the game status under one hold of its lock, then asks the update probe: every
// capability is true exactly when the game is not busy and no launcher update is pending.
// "Runtime state unavailable" when the game status lock was abandoned.
[[nodiscard]] Result<std::string> launcher_snapshot(game::Engine& game,
                                                    const update::Engine& update);

// The update status as the page sees it. A status in exactly "recovery" whose
// `transaction.json` is known to be gone first becomes the initial status with state "current"
// and "Le launcher est à jour." (the application handle stays); a failed existence check
// changes nothing. "Launcher update state unavailable" when the lock was abandoned.
[[nodiscard]] Result<std::string> update_snapshot(update::Engine& update);

}  // namespace tarnwhistle::main
