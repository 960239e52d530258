// Moving entries within one file system: never replacing, or replacing a record file.
#include "platform/file_system.h"
#include "safe_fs/flushed_move.h"
#include "safe_fs/inspected_path.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

Status rename_no_replace(const Path& source, const Path& destination) {
  return rename_no_replace(source, destination, platform::MovedFile::kUnflushed);
}

Status rename_no_replace(const Path& source, const Path& destination, platform::MovedFile moved) {
  TW_ASSIGN_OR_RETURN(const Path from, inspected(source));
  TW_ASSIGN_OR_RETURN(const Path to, inspected(destination));
  TW_ASSIGN_OR_RETURN(const bool exists, path_exists(to));
  if (exists) {
    return fail(texts::kDestinationExists);
  }
  // The platform move itself refuses a destination that appeared since the check.
  TW_TRY_WRAP(platform::move_no_replace(from, to, moved), texts::kAtomicActivation);
  return {};
}

Status replace_file(const Path& source, const Path& destination) {
  return replace_file(source, destination, platform::MovedFile::kUnflushed);
}

Status replace_file(const Path& source, const Path& destination, platform::MovedFile moved) {
  TW_ASSIGN_OR_RETURN(const Path from, inspected(source));
  TW_ASSIGN_OR_RETURN(const Path to, inspected(destination));
  TW_TRY_WRAP(platform::move_replace(from, to, moved), texts::kSessionPersistence);
  return {};
}

}  // namespace tarnwhistle::safe_fs
