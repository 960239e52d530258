// The status record of the game subsystem as the page sees it, and the texts of its states and
// stages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::game {

// The values of OperationStatus::state.
namespace status {
inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kError = "error";
}  // namespace status

// The stage ids, in the order an operation can reach them.
namespace stage {
inline constexpr std::string_view kInitializing = "initializing";
inline constexpr std::string_view kTrust = "trust";
inline constexpr std::string_view kLocking = "locking";
inline constexpr std::string_view kRecovering = "recovering";
inline constexpr std::string_view kIntegrity = "integrity";
inline constexpr std::string_view kManifest = "manifest";
inline constexpr std::string_view kSignature = "signature";
inline constexpr std::string_view kValidating = "validating";
inline constexpr std::string_view kSpace = "space";
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kExtracting = "extracting";
inline constexpr std::string_view kFinalizing = "finalizing";
inline constexpr std::string_view kCommitting = "committing";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kLaunching = "launching";
inline constexpr std::string_view kWaitingAck = "waiting_ack";
inline constexpr std::string_view kStarted = "started";
}  // namespace stage

// The game part of the launcher snapshot. The descriptor gives the snapshot's key names.
struct OperationStatus {
  std::string state;
  std::string stage;
  std::string message;  // French, shown to the user
  std::optional<std::string> installed_version;
  std::optional<std::string> available_version;
  std::uint64_t downloaded = 0;  // bytes of the current download written so far
  std::uint64_t total = 0;       // expected bytes of the current download; 0 when unknown
  bool busy = false;
  bool can_cancel = false;

  static constexpr std::string_view kRecordName = "OperationStatus";
  static constexpr auto fields() {
    return std::tuple{records::field("state", &OperationStatus::state),
                      records::field("stage", &OperationStatus::stage),
                      records::field("message", &OperationStatus::message),
                      records::field("installedVersion", &OperationStatus::installed_version),
                      records::field("availableVersion", &OperationStatus::available_version),
                      records::field("downloaded", &OperationStatus::downloaded),
                      records::field("total", &OperationStatus::total),
                      records::field("busy", &OperationStatus::busy),
                      records::field("canCancel", &OperationStatus::can_cancel)};
  }
  friend bool operator==(const OperationStatus&, const OperationStatus&) = default;
};

// The status of a new engine: idle, initializing, "Aucune opération en cours.", no versions, no
// bytes, not busy, no cancel.
[[nodiscard]] OperationStatus initial_status();

}  // namespace tarnwhistle::game
