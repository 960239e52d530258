// One running game operation and the four small steps through which it reports to the status
// record or asks whether it must stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "game/commit.h"
#include "game/engine.h"

namespace tarnwhistle::game {

enum class GameOperation : std::uint8_t { kInstall = 0, kVerify = 1, kRepair = 2, kLaunch = 3 };

// The working record of one operation, owned by the worker.
struct Progress {
  std::optional<std::uint64_t> installed_sequence;
  std::string stage;  // the last stage entered; the outcome message is chosen from it
  std::optional<std::string> active;
  std::optional<std::string> installed_version;
  std::optional<std::string> available_version;
  GameOperation kind = GameOperation::kInstall;
};

// What every step of one operation is handed.
struct Operation {
  Progress progress;
  // The latest accepted install generation; absent until the chain is loaded or when there is none.
  std::optional<Commit> commit;
  std::shared_ptr<const Context> context;
  std::shared_ptr<EngineShared> shared;
  std::uint64_t generation = 0;  // of `commit`; 0 when there is none
};

// Stage "initializing", the kind stored, everything else absent.
[[nodiscard]] Progress new_progress(GameOperation kind);

// Enters a stage: the progress record always takes it; unless the status lock was abandoned, the
// status takes it too, with both byte counters reset to 0 and both versions copied from the
// progress record.
void set_stage(Operation& operation, std::string_view stage);

// A cancellation point: "Operation cancelled" when the cancel flag is set (read without the lock).
[[nodiscard]] Status check_cancelled(const EngineShared& shared);
[[nodiscard]] inline Status check_cancelled(const Operation& operation) {
  return check_cancelled(*operation.shared);
}

// Publishes byte progress, unless the status lock was abandoned.
void report_progress(const Operation& operation, std::uint64_t downloaded, std::uint64_t total);

inline constexpr std::string_view kOperationCancelled = "Operation cancelled";

}  // namespace tarnwhistle::game
