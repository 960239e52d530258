// Folder creation and listing, file removal and free space, each behind the link inspection.
#include <cerrno>

#include "platform/entries.h"
#include "platform/file_system.h"
#include "platform/in_folder.h"
#include "platform/open.h"
#include "platform/os_error.h"
#include "safe_fs/inspected_path.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

Status create_directory(const Path& path, NewDirectory mode, platform::FolderAccess access) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  if (mode == NewDirectory::kRequired) {
    TW_ASSIGN_OR_RETURN(const bool exists, path_exists(absolute));
    if (exists) {
      return fail(texts::kNewDirectoryRequired);
    }
  }
  TW_TRY(filesystem_refused(platform::create_directories(absolute, access)));
  // Once more: a link planted while the folders were being made is caught here.
  return refuse_reparse(absolute);
}

Status keep_folder_private(const Path& path, platform::OpenFolder open) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::keep_folder_private(absolute, open));
}

Result<platform::File> open_directory(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  TW_ASSIGN_OR_RETURN(platform::File folder, filesystem_refused(platform::open_file(
                                                 absolute, platform::OpenMode::kReadShared)));
  TW_ASSIGN_OR_RETURN(const platform::EntryKind kind, filesystem_refused(folder.kind()));
  if (kind != platform::EntryKind::kDirectory) {
    return fail_wrapped(texts::kFilesystemRefused, platform::os_error_description(ENOTDIR));
  }
  return folder;
}

Result<std::vector<platform::DirectoryEntry>> list_directory(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::list_directory(absolute));
}

Result<std::vector<platform::DirectoryEntry>> list_directory(const platform::File& folder) {
  return filesystem_refused(platform::list_directory(folder));
}

Result<platform::File> open_same_directory(const Path& path,
                                           const platform::FileIdentity& expected) {
  TW_ASSIGN_OR_RETURN(platform::File opened, open_directory(path));
  TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity,
                      filesystem_refused(platform::identity_of(opened)));
  if (identity != expected) {
    return fail_wrapped(texts::kFilesystemRefused, platform::os_error_description(ENOENT));
  }
  return opened;
}

Result<bool> directory_has_entries(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::directory_has_entries(absolute));
}

Status remove_file(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::remove_file(absolute));
}

Status remove_empty_directory(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  return filesystem_refused(platform::remove_empty_directory(absolute));
}

Result<std::uint64_t> free_space(const Path& path) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(path));
  TW_ASSIGN_OR_RETURN_WRAP(const std::uint64_t bytes, platform::free_space(absolute),
                           texts::kFreeSpace);
  return bytes;
}

}  // namespace tarnwhistle::safe_fs
