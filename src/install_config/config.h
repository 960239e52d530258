// The install configuration: which game root the launcher works with, and the start-up gate that
// refuses to go on while Setup is unfinished or its records disagree. Nothing here writes or
// repairs a file.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::install_config {

struct GameRoot {
  std::filesystem::path root;
  // True when install.json named the root; false for the default <local app data>/Tarnwhistle.
  bool configured = false;
};

// The root from install.json in the storage folder (at most 4096 bytes, strict Config record,
// "Install configuration format refused" unless format is 1), or the default root when there is
// no such file; either passes validate_game_root.
[[nodiscard]] Result<GameRoot> load();

// Whether <game root>/state exists and lists at least one entry (game history left by an earlier
// installation). "Filesystem refused: {}" when the listing fails.
[[nodiscard]] Result<bool> state_has_entries(const std::filesystem::path& game_root);

// The start-up gate: "Installation interrupted; rerun the same Setup to recover" while the Setup
// journal exists (nothing else is read); then load(). A configured root also needs
// setup-registration.json and bootstrap/active.json (each at most 4096 bytes, strict) to agree
// with it: registration format 1, its game_root and target equal (as paths) to the root and the
// installed launcher path, pointer format 1 and pointer target byte-equal to the registration's
// ("T6 install configuration/registration/pointer inconsistent").
[[nodiscard]] Result<GameRoot> check_startup();

}  // namespace tarnwhistle::install_config
