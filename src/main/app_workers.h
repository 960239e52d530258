// The workers of the running application: real threads, the game-operation thread, the launcher
// update worker, the news service's snapshot and refresh, and the readiness acknowledgement.
#pragma once

#include <string_view>

#include "main/workers.h"

namespace tarnwhistle::main {

inline constexpr std::string_view kNewsStateUnavailable = "News state unavailable";

[[nodiscard]] Workers app_workers();

}  // namespace tarnwhistle::main
