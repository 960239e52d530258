// Refusing entries of the bootstrap folder that other users could change.
#include "update/private_entry.h"

#include "platform/entry_status.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::update_core {

Status refuse_shared_entry(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const std::optional<platform::EntryStatus> status,
                      safe_fs::filesystem_refused(platform::inspect_entry_status(path)));
  // A link's own mode says nothing; links are refused by the reparse checks with their own text.
  if (status && status->kind != platform::EntryKind::kSymlink && status->open_to_others) {
    return fail(kBootstrapEntryShared);
  }
  return {};
}

Status refuse_shared_in_folder(const std::filesystem::path& entry) {
  TW_TRY(refuse_shared_entry(entry.parent_path()));
  return refuse_shared_entry(entry);
}

Status refuse_shared_bootstrap(const update::Context& context) {
  return refuse_shared_entry(context.bootstrap);
}

Status refuse_shared_file(const platform::File& file) {
  TW_ASSIGN_OR_RETURN(const platform::EntryStatus status,
                      safe_fs::filesystem_refused(platform::opened_entry_status(file)));
  if (status.open_to_others) {
    return fail(kBootstrapEntryShared);
  }
  return {};
}

Status create_bootstrap_folder(const update::Context& context) {
  return safe_fs::create_directory(context.bootstrap, safe_fs::NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivateUnlessWritable);
}

}  // namespace tarnwhistle::update_core
