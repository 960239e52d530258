// The bootstrap entry's shortcut: a freedesktop Desktop Entry that runs the bootstrap script
// with /bin/sh from the bootstrap folder, written directly by the launcher.
//
// The script path reaches the shell as one argument whatever it holds: it is written as a quoted
// Exec argument (backslash before '"', '`', '$' and '\' inside the quotes, then the string
// escape that doubles every backslash, and '%' doubled so it is never a field code). A path
// that the format cannot carry - a line break or another control character, or bytes that are
// not UTF-8 - is refused rather than written in a form that would run something else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kDesktopEntryName = "Tarnwhistle Launcher.desktop";
inline constexpr std::string_view kShortcutCreationFailed = "Launcher shortcut creation failed";
// The program that runs the script, so the script needs no execute permission.
inline constexpr std::string_view kScriptShell = "/bin/sh";

// One Exec argument in double quotes with the escapes above. Takes any text; callers refuse
// what the format cannot hold first.
[[nodiscard]] std::string desktop_exec_argument(std::string_view text);

// The entry for `script` run from `folder`: Type, Name, Exec (the shell and the script), Path
// (the folder) and Terminal=false, one key a line, LF line ends. "Launcher shortcut creation
// failed" when either path holds a control character or is not UTF-8.
[[nodiscard]] Result<std::string> desktop_entry(const std::filesystem::path& script,
                                                const std::filesystem::path& folder);

}  // namespace tarnwhistle::update_core
