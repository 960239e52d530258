#include "game/verify_payload.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "game/hash_file.h"
#include "game/operation.h"
#include "platform/entries.h"
#include "platform/file.h"
#include "platform/in_folder.h"
#include "platform/open.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {
namespace {

using release::ensure;

struct Inventory {
  std::unordered_map<std::string_view, const release::InventoryFile*> files;
  // Every folder that holds a listed file: for bin/data/a.pak, bin and bin/data.
  std::unordered_set<std::string_view> folders;
};

Inventory index_inventory(const release::Manifest& manifest) {
  Inventory inventory;
  inventory.files.reserve(manifest.files.size());
  for (const release::InventoryFile& file : manifest.files) {
    const std::string_view path = file.path;
    inventory.files.emplace(path, &file);
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      inventory.folders.insert(path.substr(0, slash));
    }
  }
  return inventory;
}

// The kind comes from the entry's own metadata, not from opening it: a socket cannot be opened
// and a file may be locked by another holder, yet either is there and is no folder.
Status check_payload_folder(const std::filesystem::path& payload) {
  TW_TRY(safe_fs::refuse_reparse(payload));
  TW_ASSIGN_OR_RETURN(std::optional<platform::EntryKind> kind,
                      safe_fs::filesystem_refused(platform::inspect_entry(payload)));
  if (!kind) {
    // Absent, or below a file: the failed open carries the system's own reason.
    TW_ASSIGN_OR_RETURN(const platform::File appeared,
                        safe_fs::filesystem_refused(
                            platform::open_file(payload, platform::OpenMode::kReadShared)));
    TW_ASSIGN_OR_RETURN(kind, safe_fs::filesystem_refused(appeared.kind()));
  }
  return ensure(*kind == platform::EntryKind::kDirectory, "Installed payload missing");
}

struct PendingFolder {
  std::filesystem::path path;
  std::string relative;  // "" for the payload folder itself
};

}  // namespace

Status verify_payload(const EngineShared& shared, const std::filesystem::path& payload,
                      const release::Manifest& manifest) {
  TW_TRY(check_payload_folder(payload));
  const Inventory inventory = index_inventory(manifest);
  std::size_t matched = 0;
  std::vector<PendingFolder> pending;
  pending.push_back({payload, ""});
  while (!pending.empty()) {
    const PendingFolder folder = std::move(pending.back());
    pending.pop_back();
    TW_TRY(check_cancelled(shared));
    TW_TRY(safe_fs::refuse_reparse(folder.path));
    // The folder's path and ancestors are inspected once here; its entries are then reached
    // through this handle by their own names, so no entry costs a walk up the tree again.
    TW_ASSIGN_OR_RETURN(const platform::File handle, safe_fs::open_directory(folder.path));
    TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity,
                        safe_fs::filesystem_refused(platform::identity_of(handle)));
    TW_ASSIGN_OR_RETURN(const std::vector<platform::DirectoryEntry> entries,
                        safe_fs::list_directory(handle));
    for (const platform::DirectoryEntry& entry : entries) {
      TW_TRY(check_cancelled(shared));
      // A link is refused before its kind matters.
      TW_TRY(ensure(entry.kind != platform::EntryKind::kSymlink, safe_fs::texts::kLinkRefused));
      std::string relative = folder.relative.empty() ? entry.name : folder.relative + "/" + entry.name;
      TW_TRY(ensure(is_valid_utf8(relative), "Invalid installed path"));
      TW_TRY(safe_fs::check_entry_path(relative));
      if (entry.kind == platform::EntryKind::kDirectory) {
        TW_TRY(ensure(inventory.folders.contains(relative), "Unexpected installed directory"));
        pending.push_back({folder.path / entry.name, std::move(relative)});
        continue;
      }
      const auto listed = inventory.files.find(relative);
      TW_TRY(ensure(listed != inventory.files.end(), "Unexpected installed file"));
      // A link swapped in since the listing is not followed: the open fails (ELOOP).
      TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::open_regular_file_in(handle, entry.name));
      TW_ASSIGN_OR_RETURN(const std::string digest,
                          hash_open_file(shared, std::move(file), listed->second->size));
      TW_TRY(ensure(digest == listed->second->sha256, "Installed files modified or damaged"));
      ++matched;
    }
    // The handle still reaches the folder if it was moved away or swapped meanwhile: its files
    // count only while it is still the folder at its path (a link there is refused as above).
    // Only its identity is needed, so it is not opened and locked a second time.
    TW_TRY(safe_fs::check_same_directory(folder.path, identity));
  }
  return ensure(matched == manifest.files.size(), "Installed files missing");
}

}  // namespace tarnwhistle::game
