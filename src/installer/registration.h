// The registration of an installation that Setup made (setup-registration.json in the storage
// folder) and the read-only check that the registration, the active pointer, the installed
// launcher path, the game root, the install configuration, the helper bundle and the launcher
// executable agree with one another.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "install_config/records.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::installer {

// <storage folder>/setup-registration.json; the storage folder's own refusals are passed on.
[[nodiscard]] Result<std::filesystem::path> registration_path();

// The registered active pointer once, in this order: the registration (read whole, at most 4096
// bytes, strict; a missing file is "Filesystem refused: {}"), active.json of the bootstrap folder
// (the same way), both formats 1, the registration's target equal as a path to the installed
// launcher path and as text to the pointer's, its game root equal as a path to `game_root`
// ("T6 Setup registration inconsistent"), install.json present ("T6 game configuration
// missing"), the pointer's helper bundle intact, verify_registered_launcher with uninstalled.json,
// and an existing target passing the launcher target rules. Writes nothing.
[[nodiscard]] Result<update::Pointer> verify_registration(const update::Context& context,
                                                          const std::filesystem::path& game_root);

// The pointer's target hashes to its bundle ("Registered launcher differs from its helper"), or
// is missing and `uninstalled` holds the same pointer ("Missing T6 launcher requires inspection";
// a missing uninstalled.json is "Filesystem refused: {}").
[[nodiscard]] Status verify_registered_launcher(const update::Pointer& active,
                                                const std::filesystem::path& uninstalled);

}  // namespace tarnwhistle::installer
