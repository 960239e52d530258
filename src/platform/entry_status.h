// One directory entry's own kind, size and openness to other users, read without opening it and
// without following a link,
// so a FIFO is never opened and a file that another handle holds exclusively can still be
// measured (lstat; Windows: GetFileAttributesExW with the reparse tag of the entry itself); or
// the same of an open file; and a folder's identity, learnt without opening it for reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/file.h"
#include "platform/in_folder.h"

namespace tarnwhistle::platform {

struct EntryStatus {
  EntryKind kind = EntryKind::kOther;
  // The file's size in bytes; for anything but a regular file it says nothing useful.
  std::uint64_t size = 0;
  // True when another user owns the entry or its group or others may write it, so it can change
  // between a check and its use. Here: st_uid differs from the effective user, or the mode holds
  // S_IWGRP or S_IWOTH. Windows: FIXME not examined; the entries the launcher asks about lie in
  // the user's own profile, whose inherited access list admits only the user.
  bool open_to_others = false;
};

// The entry's status, or nothing when it is absent (ENOENT and ENOTDIR, as inspect_entry).
[[nodiscard]] Result<std::optional<EntryStatus>> inspect_entry_status(
    const std::filesystem::path& path);

// The status of the open file itself (fstat; Windows: GetFileInformationByHandle), judged as
// inspect_entry_status judges an entry. What a path said may no longer hold by the time the path
// is opened; this is what the handle reads.
[[nodiscard]] Result<EntryStatus> opened_entry_status(const File& file);

// Which folder `path` reaches (as identity_of tells it of an open handle), learnt without
// reading, listing or locking the folder: it needs only the right to pass through the folders
// above it, and no other user's lock on it or on them stands in its way. A link at any
// component fails (ELOOP, or ENOTDIR where the kernel lacks openat2 and the link is the final
// component), as every open here; an entry of another kind fails with ENOTDIR. Here: an O_PATH
// open without following links, then fstat. Windows: CreateFileW asking no access at all, with
// FILE_FLAG_BACKUP_SEMANTICS and FILE_FLAG_OPEN_REPARSE_POINT (a reparse point refused), then
// GetFileInformationByHandle; an open without access meets no sharing conflict.
[[nodiscard]] Result<FileIdentity> folder_identity(const std::filesystem::path& path);

}  // namespace tarnwhistle::platform
