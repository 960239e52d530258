// The crash tests' definition of the game operations' fault points: the process kills itself with
// SIGKILL when the chosen point is reached for the chosen time, so nothing is cleaned up, flushed
// or unwound, as in a power cut of the process.
#pragma once

#include <optional>
#include <string_view>

#include "common/fault_point.h"

namespace tarnwhistle::testing {

// The enum point whose fault_point_name() is `name`.
[[nodiscard]] std::optional<FaultPoint> parse_fault_point(std::string_view name);

// Arms the kill at the `occurrence`-th arrival (counted from 1) at `point`.
void arm_fault(FaultPoint point, int occurrence);

}  // namespace tarnwhistle::testing
