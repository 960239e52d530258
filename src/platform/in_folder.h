// Calls on one entry of a folder that is already open, named by a single name: for filling a
// folder tree that was inspected once, without resolving every ancestor again for each entry.
//
// None of them follows a link at the name: a link there fails the call (EEXIST where a creation
// finds it, ENOTDIR where a folder is opened), so a caller that must tell a link apart asks
// inspect_entry_in. The name must be one plain entry name, never "." or ".." and
// without '/' (EINVAL otherwise), so a call can only reach the folder's own entry. A handle keeps
// reaching its folder even after that folder is moved, removed or swapped for a link; a caller
// that needs the folder at its path checks it again (identity_of against the path's folder).
//
// Windows: the same calls relative to a directory handle (NtCreateFile with RootDirectory and
// FILE_OPEN_REPARSE_POINT), the identity from GetFileInformationByHandle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::platform {

// Which file or folder a handle reaches, whatever its path: the same on two handles exactly
// when they reach the same entry (POSIX: device and inode; Windows: volume serial and file
// index).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

[[nodiscard]] Result<FileIdentity> identity_of(const File& file);

// A new empty file `name` in `folder`, exactly as open_file(kCreateNew) makes one: write access,
// locked exclusively before it has its name, EEXIST for any existing entry, a link included.
[[nodiscard]] Result<File> create_new_file_in(const File& folder, const std::string& name);

// Opens the entry `name` of `folder` for reading exactly as open_file(kReadShared) opens a
// path: a shared lock, never blocking on a FIFO; ELOOP for a link at the name.
[[nodiscard]] Result<File> open_shared_in(const File& folder, const std::string& name);

// Makes the folder `name` in `folder`, mode 0755 (less the umask); EEXIST for any existing
// entry, a folder included.
[[nodiscard]] Status make_directory_in(const File& folder, const std::string& name);

// Opens the folder `name` of `folder` for reading (to open entries in it and to flush it):
// ENOTDIR for a link or any other kind of entry.
[[nodiscard]] Result<File> open_directory_in(const File& folder, const std::string& name);

// The entry's own kind, never following a link, or nothing when it is absent.
[[nodiscard]] Result<std::optional<EntryKind>> inspect_entry_in(const File& folder,
                                                                const std::string& name);

}  // namespace tarnwhistle::platform
