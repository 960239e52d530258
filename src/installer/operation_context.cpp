/*
 * Runs the Setup prelude and finds the running executable. It reads install.json for the
 * configured root and decides whether that root is fixed. It then loads the embedded update
 * configuration and builds the update context on the bootstrap folder under storage.
 */
#include "installer/operation_context.h"

#include "embedded_config/update_config.h"
#include "install_config/config.h"
#include "install_config/folders.h"
#include "platform/environment.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {

Result<OperationContext> load_operation_context() {
  TW_ASSIGN_OR_RETURN(const auto configured, install_config::load());
  bool fixed = configured.configured;
  // A root without install.json still counts as fixed when its state folder has an entry, and a
  // failure to look refuses the whole prelude.
  if (!fixed) {
    TW_ASSIGN_OR_RETURN(fixed, install_config::state_has_entries(configured.root));
  }
  TW_ASSIGN_OR_RETURN(auto config, update_core::load_update_config());
  TW_ASSIGN_OR_RETURN(const auto storage, install_config::storage_dir());
  TW_ASSIGN_OR_RETURN(const auto transport, update_core::launcher_client_options());
  TW_ASSIGN_OR_RETURN(auto context,
                      update_core::build_context(std::move(config), storage / kBootstrapFolderName,
                                                 configured.root, transport));
  return OperationContext{configured.root, fixed, std::move(context)};
}

Result<std::filesystem::path> running_executable() {
  TW_ASSIGN_OR_RETURN(const auto path,
                      safe_fs::filesystem_refused(platform::current_executable_path()));
  return std::filesystem::path(path);
}

}  // namespace tarnwhistle::installer
