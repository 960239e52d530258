// Moving entries within one file system: never replacing, or replacing a record file.
#include "platform/file_system.h"
#include "safe_fs/flushed_move.h"
#include "safe_fs/inspected_path.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

namespace {

using Move = Status (*)(const std::filesystem::path& from, const std::filesystem::path& to);

Status rename_without_replacing(const Path& source, const Path& destination, Move move) {
  TW_ASSIGN_OR_RETURN(const Path from, inspected(source));
  TW_ASSIGN_OR_RETURN(const Path to, inspected(destination));
  TW_ASSIGN_OR_RETURN(const bool exists, path_exists(to));
  if (exists) {
    // Another name of the moved file there is this move, left half done by a kill where the
    // file system has no RENAME_NOREPLACE: the platform move finishes it.
    TW_ASSIGN_OR_RETURN_WRAP(const bool same, platform::same_file(from, to),
                             texts::kPathInspection);
    if (!same) {
      return fail(texts::kDestinationExists);
    }
  }
  // The platform move itself refuses a destination that appeared since the check.
  TW_TRY_WRAP(move(from, to), texts::kAtomicActivation);
  return {};
}

Status replace_with(const Path& source, const Path& destination, Move move) {
  TW_ASSIGN_OR_RETURN(const Path from, inspected(source));
  TW_ASSIGN_OR_RETURN(const Path to, inspected(destination));
  TW_TRY_WRAP(move(from, to), texts::kSessionPersistence);
  return {};
}

}  // namespace

Status rename_no_replace(const Path& source, const Path& destination) {
  return rename_without_replacing(source, destination, platform::move_no_replace);
}

Status rename_flushed_no_replace(const Path& source, const Path& destination) {
  return rename_without_replacing(source, destination, platform::move_flushed_no_replace);
}

Status replace_file(const Path& source, const Path& destination) {
  return replace_with(source, destination, platform::move_replace);
}

platform::ReplaceStatus try_replace_flushed_file(const Path& source, const Path& destination) {
  const auto refused = [](std::string text) {
    return std::unexpected(
        platform::ReplaceError{platform::ReplaceFailure::kFailed, std::move(text)});
  };
  Result<Path> from = inspected(source);
  if (!from) {
    return refused(std::move(from).error());
  }
  Result<Path> to = inspected(destination);
  if (!to) {
    return refused(std::move(to).error());
  }
  platform::ReplaceStatus moved = platform::try_move_flushed_replace(*from, *to);
  if (!moved) {
    // The cause stays with the wrapped text.
    moved.error().text = wrap_text(texts::kSessionPersistence, moved.error().text);
  }
  return moved;
}

}  // namespace tarnwhistle::safe_fs
