#include "install_config/private_folders.h"

#include "install_config/folders.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::install_config {
namespace {

Status keep_private_if_present(const Path& folder, platform::OpenFolder open) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(folder));
  if (!exists) {
    return {};
  }
  return safe_fs::keep_folder_private(folder, open);
}

}  // namespace

Status keep_launcher_folders_private() {
  TW_ASSIGN_OR_RETURN(const Path storage, storage_dir());
  TW_ASSIGN_OR_RETURN(const Path launcher, installed_launcher_path());
  for (const Path& folder : {storage, launcher.parent_path()}) {
    TW_TRY(keep_private_if_present(folder, platform::OpenFolder::kNarrow));
  }
  // A bootstrap folder that others may write is refused by the bootstrap entry rule, which must
  // still see it so.
  return keep_private_if_present(storage / "bootstrap",
                                 platform::OpenFolder::kNarrowUnlessWritable);
}

Status keep_game_root_private(const std::filesystem::path& game_root) {
  return keep_private_if_present(game_root, platform::OpenFolder::kNarrow);
}

}  // namespace tarnwhistle::install_config
