// Path inspection: absolute paths without parent components, the link check over every ancestor,
// existence, and a folder's identity.
#include <cerrno>
#include <optional>

#include "platform/entries.h"
#include "platform/entry_status.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "safe_fs/inspected_path.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

Result<Path> absolute_no_parent(const Path& path) {
  // The platform refuses an empty path and a NUL before any system call.
  TW_ASSIGN_OR_RETURN(Path absolute, filesystem_refused(platform::absolute_path(path)));
  // Lexical resolution leaves no ".." behind on POSIX; the walk stays for the platforms whose
  // verbatim paths keep them.
  for (const Path& component : absolute) {
    if (component == "..") {
      return fail(texts::kParentTraversal);
    }
  }
  return absolute;
}

Result<Path> inspected(const Path& path) {
  TW_ASSIGN_OR_RETURN(Path absolute, absolute_no_parent(path));
  // From the entry up to the root; missing entries are skipped wherever they are, so a path still
  // to be created passes, but a link above it does not.
  Path current = absolute;
  for (;;) {
    TW_ASSIGN_OR_RETURN_WRAP(const std::optional<platform::EntryKind> kind,
                             platform::inspect_entry(current), texts::kPathInspection);
    if (kind == platform::EntryKind::kSymlink) {
      return fail(texts::kLinkRefused);
    }
    Path parent = current.parent_path();
    if (parent == current) {
      return absolute;
    }
    current = std::move(parent);
  }
}

Status refuse_reparse(const Path& path) {
  TW_TRY(inspected(path));
  return {};
}

Result<bool> path_exists(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  TW_ASSIGN_OR_RETURN_WRAP(const std::optional<platform::EntryKind> kind,
                           platform::inspect_entry(absolute), texts::kPathInspection);
  return kind.has_value();
}

Result<platform::FileIdentity> folder_identity(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::folder_identity(absolute));
}

Status check_same_directory(const Path& path, const platform::FileIdentity& expected) {
  TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity, folder_identity(path));
  if (identity != expected) {
    return fail_wrapped(texts::kFilesystemRefused, platform::os_error_description(ENOENT));
  }
  return {};
}

}  // namespace tarnwhistle::safe_fs
