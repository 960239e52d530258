// Reading the `operation` argument of the two commands that take one. The page sends the name
// as a string; a one-member object whose value is null ({"verify": null}) names it too. Any
// other form, or a name outside the command's list (compared exactly), is an argument error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "game/operation.h"

namespace tarnwhistle::main {

enum class UpdateOperation : std::uint8_t { kCheck = 0, kApply = 1 };

// "invalid args `{}` for command `{}`: {}": argument name, command, the reader's reason.
inline constexpr std::string_view kInvalidArgsText = "invalid args `{}` for command `{}`: {}";

// The operation named by the member `operation` of the arguments object `args_json`, or the
// reader's reason ("missing field `operation`", "unknown variant `Install`, expected one of
// `install`, `verify`, `repair`, `launch`", ...).
[[nodiscard]] Result<game::GameOperation> parse_game_operation(std::string_view args_json);
[[nodiscard]] Result<UpdateOperation> parse_update_operation(std::string_view args_json);

// The refusal text of an argument error of `command`.
[[nodiscard]] std::string invalid_args(std::string_view command, std::string_view reason);

}  // namespace tarnwhistle::main
