// Where the launcher keeps its own files: every folder derives from the local application-data
// folder, read from the environment again on every call (nothing is cached).
//
// On POSIX the local application-data folder is LOCALAPPDATA when set, otherwise $XDG_DATA_HOME,
// otherwise $HOME/.local/share.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::install_config {

using Path = std::filesystem::path;

// The local application-data folder: "LOCALAPPDATA unavailable" when no source is set, "LOCALAPPDATA
// must be absolute" for an empty or relative value, then the link check of safe_fs (its texts).
[[nodiscard]] Result<Path> local_app_data();
// <local app data>/TarnwhistleLauncher
[[nodiscard]] Result<Path> storage_dir();
// <local app data>/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe
[[nodiscard]] Result<Path> installed_launcher_path();
// <storage>/install-pending.json, the Setup journal.
[[nodiscard]] Result<Path> pending_path();

}  // namespace tarnwhistle::install_config
