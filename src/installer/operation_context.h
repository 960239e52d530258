// What every Setup operation knows once its prelude has run: the configured game root, whether it
// can still be chosen, and the update context built on it.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "update/context.h"

namespace tarnwhistle::installer {

inline constexpr std::string_view kBootstrapFolderName = "bootstrap";

struct OperationContext {
  // The game root of install.json, or the default one when there is no such file.
  std::filesystem::path configured_root;
  // True once install.json exists or the configured root's "state" folder has an entry: an
  // installation or an earlier game history owns that root.
  bool fixed = false;
  update::Context update;
};

// The prelude, in this order: install_config::load, the fixed flag, the embedded configuration,
// the bootstrap folder <storage folder>/bootstrap, update_core::build_context. The first failure
// is the result, with its own text.
[[nodiscard]] Result<OperationContext> load_operation_context();

// The running executable's path ("Filesystem refused: {}" when the system cannot give it).
[[nodiscard]] Result<std::filesystem::path> running_executable();

}  // namespace tarnwhistle::installer
