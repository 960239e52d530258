#include "update_windows/file_replace.h"

#include "platform/file_system.h"
#include "platform/paths.h"
#include "safe_fs/safe_fs.h"
#include "update_windows/process_start.h"

namespace tarnwhistle::update_windows {

Status replace_file(const std::filesystem::path& replaced,
                    const std::filesystem::path& replacement, const std::filesystem::path& backup) {
  TW_TRY(safe_fs::refuse_reparse(replaced));
  TW_TRY(safe_fs::refuse_reparse(replacement));
  TW_TRY(safe_fs::refuse_reparse(backup));
  TW_TRY(wide_path(replaced.native()));
  TW_TRY(wide_path(replacement.native()));
  TW_TRY(wide_path(backup.native()));
  TW_TRY_WRAP(platform::replace_with_backup(replaced, replacement, backup),
              "Launcher replacement refused: {}");
  return {};
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  TW_TRY(safe_fs::refuse_reparse(path));
  return safe_fs::filesystem_refused(platform::canonical_path(path));
}

}  // namespace tarnwhistle::update_windows
