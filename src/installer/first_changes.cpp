// The take-back of a fresh install's first changes.
#include "installer/first_changes.h"

#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {

Result<FirstChanges> FirstChanges::learn(const std::filesystem::path& journal,
                                         const std::filesystem::path& game_root) {
  FirstChanges changes;
  TW_ASSIGN_OR_RETURN(const bool pending, safe_fs::path_exists(journal));
  if (pending) {
    return changes;
  }
  changes.journal_ = journal;
  TW_ASSIGN_OR_RETURN(std::filesystem::path folder, safe_fs::absolute_no_parent(game_root));
  for (; folder != folder.parent_path(); folder = folder.parent_path()) {
    TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(folder));
    if (exists) {
      break;
    }
    changes.missing_folders_.push_back(folder);
  }
  return changes;
}

void FirstChanges::take_back(const std::filesystem::path& probe) const {
  if (!journal_) {
    return;
  }
  const Result<bool> probe_left = safe_fs::path_exists(probe);
  if (!probe_left || (*probe_left && !safe_fs::remove_file(probe))) {
    return;
  }
  if (!safe_fs::remove_file(*journal_)) {
    return;
  }
  // Flushed, so that a power loss cannot bring back a journal that would refuse every other root.
  const Result<platform::File> storage = safe_fs::open_directory(journal_->parent_path());
  if (!storage || !storage->sync()) {
    return;
  }
  for (const std::filesystem::path& folder : missing_folders_) {
    // Refused while it holds anything, which then is not this run's to remove.
    if (!safe_fs::remove_empty_directory(folder)) {
      return;
    }
  }
}

}  // namespace tarnwhistle::installer
