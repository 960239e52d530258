// The ways this layer opens a file, and writing a new file whole.
#include <utility>

#include "platform/in_folder.h"
#include "platform/open.h"
#include "safe_fs/inspected_path.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

namespace {

// A directory or FIFO opens (Windows refuses a directory at the open itself); either way only a
// regular file goes on. The handle closes when the refused result goes out of scope.
Result<platform::File> regular_only(Result<platform::File> opened) {
  TW_ASSIGN_OR_RETURN(platform::File file, std::move(opened));
  TW_ASSIGN_OR_RETURN(const platform::EntryKind kind, filesystem_refused(file.kind()));
  if (kind != platform::EntryKind::kRegular) {
    return fail(texts::kRegularFileRequired);
  }
  return file;
}

}  // namespace

Result<platform::File> open_regular_file(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return regular_only(
      filesystem_refused(platform::open_file(absolute, platform::OpenMode::kReadShared)));
}

Result<platform::File> open_own_file(const Path& path) {
  TW_ASSIGN_OR_RETURN(platform::File file, open_regular_file(path));
  TW_TRY(filesystem_refused(platform::check_own_file(file)));
  return file;
}

Result<platform::File> open_regular_file_in(const platform::File& folder, const std::string& name) {
  return regular_only(filesystem_refused(platform::open_shared_in(folder, name)));
}

Result<platform::File> create_new_file(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::open_file(absolute, platform::OpenMode::kCreateNew));
}

Result<platform::File> open_lock_file(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::open_file(absolute, platform::OpenMode::kLock));
}

Status write_new_file(const Path& path, std::string_view bytes) {
  TW_ASSIGN_OR_RETURN(const platform::File file, create_new_file(path));
  // On failure the partly written file stays; callers write temporary names and clean up.
  TW_TRY(filesystem_refused(file.write_all(bytes)));
  TW_TRY(filesystem_refused(file.sync()));
  return {};
}

}  // namespace tarnwhistle::safe_fs
