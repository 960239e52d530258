// Process environment and identity of the running executable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::platform {

// The value of an environment variable; nothing when it is unset. On Windows the value must also
// be valid Unicode; here it is the raw bytes.
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

// The root of all of the launcher's folders, Windows' LOCALAPPDATA: the variable LOCALAPPDATA when
// set (tests set it), even when empty; otherwise $XDG_DATA_HOME, otherwise $HOME/.local/share when
// they are set and not empty. Nothing when none of them gives a value.
[[nodiscard]] std::optional<std::string> local_app_data_folder();

// The path of the running executable, as the system resolves it (/proc/self/exe here).
[[nodiscard]] Result<std::string> current_executable_path();

}  // namespace tarnwhistle::platform
