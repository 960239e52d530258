// Looking at directory entries without following links: one entry's own kind, and a folder's
// listing. Later modules walk installed payloads with the listing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::platform {

// The entry's own kind (lstat; Windows: the attributes and reparse tag of the entry itself), or
// nothing when it is absent. Absent covers ENOENT and ENOTDIR (an ancestor is a file), the two
// cases Windows reports as file-not-found and path-not-found. Any other failure is an error.
[[nodiscard]] Result<std::optional<EntryKind>> inspect_entry(const std::filesystem::path& path);

struct DirectoryEntry {
  // The entry's name alone, never "." or "..".
  std::string name;
  EntryKind kind = EntryKind::kOther;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// The entries of the folder at `path`, sorted by the bytes of their names. The folder is opened
// without following links (ELOOP, or ENOTDIR where the kernel lacks openat2 and the folder itself
// is a link); entries that are links are listed as kSymlink and never followed. Windows lists in
// its own order; callers that need one order get the sorted one from here.
[[nodiscard]] Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& path);

// The entries of the open folder `folder`, as list_directory lists a path's; the listing reads
// through a handle of its own, so `folder` stays usable as it was.
[[nodiscard]] Result<std::vector<DirectoryEntry>> list_directory(const File& folder);

// Whether the folder at `path` (opened as for list_directory) lists any entry besides "." and
// "..". Only the first entry is looked at, and one that cannot be read still counts.
[[nodiscard]] Result<bool> directory_has_entries(const std::filesystem::path& path);

}  // namespace tarnwhistle::platform
