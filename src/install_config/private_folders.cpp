#include "install_config/private_folders.h"

#include "install_config/folders.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::install_config {
namespace {

Status keep_private_if_present(const Path& folder) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(folder));
  if (!exists) {
    return {};
  }
  return safe_fs::keep_folder_private(folder, platform::OpenFolder::kNarrow);
}

}  // namespace

Status keep_folders_private(const std::filesystem::path& game_root) {
  TW_ASSIGN_OR_RETURN(const Path storage, storage_dir());
  TW_ASSIGN_OR_RETURN(const Path launcher, installed_launcher_path());
  for (const Path& folder : {storage, storage / "bootstrap", launcher.parent_path(), game_root}) {
    TW_TRY(keep_private_if_present(folder));
  }
  return {};
}

}  // namespace tarnwhistle::install_config
