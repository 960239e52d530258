#include "game/operation.h"

#include <atomic>

#include "release/check.h"

namespace tarnwhistle::game {

Progress new_progress(GameOperation kind) {
  Progress progress;
  progress.stage = stage::kInitializing;
  progress.kind = kind;
  return progress;
}

void set_stage(Operation& operation, std::string_view stage) {
  operation.progress.stage = std::string(stage);
  auto status = operation.shared->status.lock();
  if (!status) {
    return;  // abandoned: the operation goes on without publishing
  }
  (*status)->stage = std::string(stage);
  (*status)->downloaded = 0;
  (*status)->total = 0;
  (*status)->installed_version = operation.progress.installed_version;
  (*status)->available_version = operation.progress.available_version;
}

Status check_cancelled(const EngineShared& shared) {
  return release::ensure(!shared.cancel.load(std::memory_order_acquire), kOperationCancelled);
}

void report_progress(const Operation& operation, std::uint64_t downloaded, std::uint64_t total) {
  auto status = operation.shared->status.lock();
  if (!status) {
    return;
  }
  (*status)->downloaded = downloaded;
  (*status)->total = total;
}

}  // namespace tarnwhistle::game
