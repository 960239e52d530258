// The launcher's own folders are the user's alone. Any user who can open a file or folder can
// hold a lock on it (POSIX flock needs only a read-only descriptor), so a data folder, program
// folder or game root that other users can enter lets them lock the user out of the launcher's
// records and game files. Earlier builds made these folders 0755; every run narrows them before
// it uses them.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::install_config {

// Keeps each of the launcher's own folders that exists the user's alone: the data folder and
// the program folder (safe_fs::keep_folder_private with kNarrow), whatever modes the user or an
// earlier build gave them, and the bootstrap folder unless others may write it, which its own
// rule refuses. Every run calls this before it reads anything there, so that no other user can
// swap a record while the run reads it. A folder of another user fails with "Filesystem refused:
// {}"; a missing one is left to be created private by whoever makes it.
[[nodiscard]] Status keep_launcher_folders_private();

// The same for the game root, once the run knows it.
[[nodiscard]] Status keep_game_root_private(const std::filesystem::path& game_root);

}  // namespace tarnwhistle::install_config
