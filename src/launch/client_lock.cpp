// The inherited-lock check.
#include "launch/client_lock.h"

#include "platform/lock_probe.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::launch {

Status check_lock_retained(const std::filesystem::path& game_root) {
  const std::filesystem::path path = game_root / "client.lock";
  TW_TRY(safe_fs::refuse_reparse(path));
  TW_ASSIGN_OR_RETURN_WRAP(const platform::LockState state, platform::probe_lock(path),
                           "Client lock inspection refused: {}");
  return release::ensure(state == platform::LockState::kHeld,
                         "Client did not retain inherited lock");
}

}  // namespace tarnwhistle::launch
