// The crash tests' definition of the game operations' fault points: the process kills itself with
// SIGKILL when the chosen point is reached for the chosen time, so nothing is cleaned up, flushed
// or unwound, as in a power cut of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/fault_point.h"

namespace tarnwhistle::testing {

// The point that `name` names: an enum point by its fault_point_name(), or a point named by its
// text, which is "<area>.<step>" ("move.flagless_file"); none for anything else.
[[nodiscard]] std::optional<std::string> parse_fault_point(std::string_view name);

// Arms the kill at the `occurrence`-th arrival (counted from 1) at the point named `name`.
void arm_fault(std::string name, int occurrence);

}  // namespace tarnwhistle::testing
