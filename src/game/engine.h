// The game subsystem's shared state: the configured distribution (read-only, shared by every
// operation) and the status record, application handle and cancel flag that the dispatcher, the
// snapshot and the single game-operation worker share.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "common/guarded.h"
#include "game/status.h"
#include "http/client.h"
#include "release/trust.h"

namespace tarnwhistle::game {

// Time limits of the game operations.
struct Limits {
  // Whole-transfer deadline of a download, from its start on the monotonic clock.
  std::chrono::milliseconds download_deadline{std::chrono::seconds(120)};
  // The same for the game archive (a destination named exactly "client.zip").
  std::chrono::milliseconds archive_deadline{std::chrono::seconds(1800)};
};

// The configured game distribution.
struct Context {
  release::Trust trust;
  // The game root: absolute and validated by the game-root rules.
  std::filesystem::path root;
  // The HTTPS client of game downloads.
  std::shared_ptr<http::Client> client;
  Limits limits;
  // Never null; the process's real clock outside tests.
  const Clock* clock = &Clock::real();
};

// The running application as the worker needs it: a way to end it with an exit code.
using AppHandle = std::function<void(int exit_code)>;

struct EngineShared {
  // Empty until the application's set-up hook stores the handle.
  Guarded<std::optional<AppHandle>> app_handle;
  Guarded<OperationStatus> status{initial_status()};
  // Reset by the dispatcher at each start, set by a cancel request; operations only read it.
  std::atomic<bool> cancel{false};
};

struct Engine {
  std::shared_ptr<EngineShared> shared;
  std::shared_ptr<const Context> context;
};

// An engine over `context` with an empty handle slot, the initial status and no cancel request.
[[nodiscard]] Engine new_engine(std::shared_ptr<const Context> context);

}  // namespace tarnwhistle::game
