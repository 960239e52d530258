// Moving entries within one file system: never replacing, or replacing a record file.
#include "platform/file_system.h"
#include "safe_fs/inspected_path.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

Status rename_no_replace(const Path& source, const Path& destination) {
  TW_ASSIGN_OR_RETURN(const Path from, inspected(source));
  TW_ASSIGN_OR_RETURN(const Path to, inspected(destination));
  TW_ASSIGN_OR_RETURN(const bool exists, path_exists(to));
  if (exists) {
    return fail(texts::kDestinationExists);
  }
  // The platform move itself refuses a destination that appeared since the check.
  TW_TRY_WRAP(platform::move_no_replace(from, to), texts::kAtomicActivation);
  return {};
}

Status replace_file(const Path& source, const Path& destination) {
  TW_ASSIGN_OR_RETURN(const Path from, inspected(source));
  TW_ASSIGN_OR_RETURN(const Path to, inspected(destination));
  TW_TRY_WRAP(platform::move_replace(from, to), texts::kSessionPersistence);
  return {};
}

}  // namespace tarnwhistle::safe_fs
