// The destination and same-version rules of Setup. Both only read.
#include "installer/destination.h"

#include "installer/texts.h"
#include "platform/entry_status.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {
namespace {

bool is_lock_name(std::string_view name) {
  return name == kOperationLockName || name == kClientLockName;
}

// Whether an entry is one that an interrupted Setup or the Setup locks may have left. The type
// and size come from the entry itself, never from opening it: a FIFO is never opened, and a lock
// file that a Setup lock holds can still be measured.
Result<bool> tolerated(const std::filesystem::path& path, std::string_view name,
                       LockFiles lock_files, std::optional<std::string_view> probe_name) {
  TW_ASSIGN_OR_RETURN(const std::optional<platform::EntryStatus> status,
                      safe_fs::filesystem_refused(platform::inspect_entry_status(path)));
  if (!status) {
    // Gone since the listing: it no longer occupies the destination.
    return true;
  }
  const bool regular = status->kind == platform::EntryKind::kRegular;
  if (lock_files == LockFiles::kAllowed && is_lock_name(name) && regular && status->size == 0) {
    return true;
  }
  return probe_name && name == *probe_name && regular && status->size <= kProbeMaxBytes;
}

}  // namespace

Status ensure_destination_empty(const std::filesystem::path& game_root, LockFiles lock_files,
                                std::optional<std::string_view> probe_name) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(game_root));
  if (!exists) {
    return {};
  }
  TW_ASSIGN_OR_RETURN(const std::vector<platform::DirectoryEntry> entries,
                      safe_fs::list_directory(game_root));
  for (const platform::DirectoryEntry& entry : entries) {
    const std::filesystem::path path = game_root / entry.name;
    TW_TRY(safe_fs::refuse_reparse(path));
    TW_ASSIGN_OR_RETURN(const bool ok, tolerated(path, entry.name, lock_files, probe_name));
    TW_TRY(release::ensure(ok, texts::kDestinationNotEmpty));
  }
  return {};
}

Status ensure_same_version(const update::State& state, const update::UpdateConfig& config) {
  return release::ensure(
      state.format == 1 && state.sequence == config.sequence && state.version == config.version,
      texts::kForeignVersion);
}

}  // namespace tarnwhistle::installer
