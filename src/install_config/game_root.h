// The rules every game root must pass, configured or given to Setup: an absolute, normalised local
// path to a folder that is not a system folder, a profile root, the game client's own profile data
// or one of the launcher's own folders, and that is not reached through a link.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::install_config {

// Applies the rules in this order and gives the path unchanged, or the first refusal:
//  1. absolute, and absolute_no_parent gives the same components ("Game root must be an absolute
//     local path"; ".", "..": refused);
//  2. no leading "\\", at most one colon and only as the second character ("Game root namespace
//     refused");
//  3. at least one folder below the root ("Volume root refused");
//  4. every component UTF-8 text not ending in a space or full stop, without a character below
//     U+0020, from U+007F to U+009F, or one of < > " | ? * ("Game root segment refused");
//  5. no link on the path or an ancestor (safe_fs texts);
//  6. not the same as or under WINDIR, ProgramFiles, ProgramFiles(x86), ProgramData when set
//     ("System game root refused");
//  7. not equal to USERPROFILE, APPDATA, the local application-data folder or PUBLIC when set
//     ("Profile root refused");
//  8. not the same as or under APPDATA/Godot/app_userdata ("Client profile directory refused");
//  9. not the same as or under the storage folder or <local app data>/Programs ("Launcher storage
//     game root refused"; errors forming them are passed on).
// Windows folder variables are honoured only when set and not empty: an empty one names no folder.
[[nodiscard]] Result<std::filesystem::path> validate_game_root(const std::filesystem::path& path);

}  // namespace tarnwhistle::install_config
