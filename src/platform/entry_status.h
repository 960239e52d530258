// One directory entry's own kind and size, read without opening it and without following a link,
// so a FIFO is never opened and a file that another handle holds exclusively can still be
// measured (lstat; Windows: GetFileAttributesExW with the reparse tag of the entry itself).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::platform {

struct EntryStatus {
  EntryKind kind = EntryKind::kOther;
  // The file's size in bytes; for anything but a regular file it says nothing useful.
  std::uint64_t size = 0;
};

// The entry's status, or nothing when it is absent (ENOENT and ENOTDIR, as inspect_entry).
[[nodiscard]] Result<std::optional<EntryStatus>> inspect_entry_status(
    const std::filesystem::path& path);

}  // namespace tarnwhistle::platform
