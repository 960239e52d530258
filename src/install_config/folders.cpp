#include "install_config/folders.h"

#include <optional>
#include <string>

#include "platform/environment.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::install_config {

Result<Path> local_app_data() {
  // A set but empty LOCALAPPDATA is refused as not absolute rather than skipped.
  std::optional<std::string> value = platform::environment_variable("LOCALAPPDATA");
  if (!value) {
    value = platform::local_app_data_folder();
  }
  TW_TRY(release::ensure(value.has_value(), "LOCALAPPDATA unavailable"));
  TW_TRY(release::ensure(value->starts_with('/'), "LOCALAPPDATA must be absolute"));
  Path folder(*value);
  TW_TRY(safe_fs::refuse_reparse(folder));
  return folder;
}

Result<Path> storage_dir() {
  TW_ASSIGN_OR_RETURN(const Path base, local_app_data());
  return base / "TarnwhistleLauncher";
}

Result<Path> installed_launcher_path() {
  TW_ASSIGN_OR_RETURN(const Path base, local_app_data());
  return base / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
}

Result<Path> pending_path() {
  TW_ASSIGN_OR_RETURN(const Path storage, storage_dir());
  return storage / "install-pending.json";
}

}  // namespace tarnwhistle::install_config
