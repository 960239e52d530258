// How every step reaches a path below the game root: joined onto the root and refused when it or
// an ancestor is a link, and the stored manifest of an installed version.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "game/operation.h"
#include "release/manifest_types.h"

namespace tarnwhistle::game {

// <root>/<relative>, or the link check's refusal ("Link/reparse path refused", ...).
[[nodiscard]] Result<std::filesystem::path> game_path(const Operation& operation,
                                                      std::string_view relative);

// <root>/versions/<reference>; "Invalid version reference" unless 32 characters of 0-9a-f.
[[nodiscard]] Result<std::filesystem::path> version_dir(const Operation& operation,
                                                        std::string_view reference);

// An installed version's manifest with the exact bytes it was verified from.
struct StoredManifest {
  release::Manifest manifest;
  std::string bytes;
};

// Reads <folder>/manifest.json (1 byte to 1 MiB) and manifest.sig (1 to 256 bytes) with the
// bounded read and verifies them, historical trust entries allowed.
[[nodiscard]] Result<StoredManifest> read_signed_manifest_in(const std::filesystem::path& folder,
                                                             const release::Trust& trust);

// Reads versions/<reference>/manifest.json (1 byte to 1 MiB) and manifest.sig (1 to 256 bytes)
// with the bounded read and verifies them, historical trust entries allowed.
[[nodiscard]] Result<StoredManifest> read_stored_manifest(const Operation& operation,
                                                          std::string_view reference);
// The same, giving the manifest alone.
[[nodiscard]] Result<release::Manifest> read_version_manifest(const Operation& operation,
                                                              std::string_view reference);

}  // namespace tarnwhistle::game
