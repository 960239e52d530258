#include "installer/operation.h"

#include <optional>

#include "game/inventory.h"
#include "install_config/config.h"
#include "install_config/folders.h"
#include "install_config/game_root.h"
#include "install_config/path_key.h"
#include "install_config/private_folders.h"
#include "installer/destination.h"
#include "installer/info.h"
#include "installer/install.h"
#include "installer/journal.h"
#include "installer/operation_context.h"
#include "installer/registration.h"
#include "installer/uninstall.h"
#include "platform/file.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_entry.h"
#include "update/executable_hash.h"
#include "update/private_entry.h"
#include "update/session.h"

namespace tarnwhistle::installer {
namespace {

enum class Change { kInstall, kUninstall };

constexpr std::string_view kInfoArgumentsRefused = "Info arguments refused";
constexpr std::string_view kOperationArgumentsRefused = "Installer operation/arguments refused";
constexpr std::string_view kGameRootRequired = "Game root required";
constexpr std::string_view kRegisteredRootCannotChange = "Registered game root cannot be changed";
constexpr std::string_view kExistingGameHistory =
    "Existing game history requires manual treatment; automatic migration is unavailable";
constexpr std::string_view kIdenticalExecutableOnly =
    "Setup only reinstalls the identical T6 executable";
constexpr std::string_view kTargetParentMissing = "Fixed T6 target parent missing";
constexpr std::string_view kConfigurationChanged = "Game configuration changed during Setup";
constexpr std::string_view kChangedBeforeLocks = "Setup changed before locks were acquired";

// The three Setup locks, released client.lock, operation.lock, launcher-update.lock, as far as
// they were taken, however the operation ends.
struct SetupLocks {
  platform::File update;
  platform::File operation;
  platform::File client;

  SetupLocks() = default;
  SetupLocks(const SetupLocks&) = delete;
  SetupLocks& operator=(const SetupLocks&) = delete;
  ~SetupLocks() {
    client.close();
    operation.close();
    update.close();
  }
};

// The running executable and its digest, the identity an install is journalled under.
struct SetupSource {
  std::filesystem::path executable;
  std::string digest;
};

Result<SetupSource> setup_source() {
  TW_ASSIGN_OR_RETURN(auto executable, running_executable());
  TW_ASSIGN_OR_RETURN(auto digest, update_core::sha256_file(executable));
  return SetupSource{std::move(executable), std::move(digest)};
}

// Option counts per operation word; the report option counts too. None for info.
Result<std::optional<Change>> check_operation(std::string_view operation, const Options& options) {
  if (operation == "info") {
    if (options.size() != 2) {
      return fail(kInfoArgumentsRefused);
    }
    return std::nullopt;
  }
  if (options.size() == 3 && operation == "install") {
    return Change::kInstall;
  }
  if (options.size() == 3 && operation == "uninstall") {
    return Change::kUninstall;
  }
  return fail(kOperationArgumentsRefused);
}

Result<std::filesystem::path> install_root(const Options& options) {
  const auto given = options.find(std::string(kGameRootOption));
  if (given == options.end()) {
    return fail(kGameRootRequired);
  }
  return install_config::validate_game_root(given->second);
}

// A root that no installation owns yet is the user's own, and holds nothing but what an
// interrupted Setup or the Setup locks leave there; the lock files count as such only when a
// journal is pending or the root is the configured one, whose locks this Setup takes. It is
// narrowed only once the install takes it over.
Status check_new_destination(const OperationContext& context, const std::filesystem::path& root,
                             bool journal_pending, const std::optional<std::string>& probe) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(root));
  if (exists) {
    TW_TRY(safe_fs::keep_folder_private(root, platform::OpenFolder::kLeave));
  }
  const bool locks_allowed =
      journal_pending || install_config::paths_equal(root, context.configured_root);
  return ensure_destination_empty(root, locks_allowed ? LockFiles::kAllowed : LockFiles::kRefused,
                                  probe);
}

Status check_no_game_history(const OperationContext& context) {
  TW_ASSIGN_OR_RETURN(const bool history, install_config::state_has_entries(context.configured_root));
  if (history) {
    return fail(kExistingGameHistory);
  }
  return {};
}

// A registered installation is reinstalled only by its own executable; a missing launcher gets
// its folder back so the transaction can copy it again.
Status check_registered_reinstall(const OperationContext& context,
                                  const std::filesystem::path& root, const SetupSource& source) {
  TW_ASSIGN_OR_RETURN(const auto pointer, verify_registration(context.update, root));
  if (pointer.bundle != source.digest) {
    return fail(kIdenticalExecutableOnly);
  }
  TW_ASSIGN_OR_RETURN(const bool target_exists, safe_fs::path_exists(pointer.target));
  if (!target_exists) {
    TW_ASSIGN_OR_RETURN(const auto installed, install_config::installed_launcher_path());
    if (!installed.has_parent_path() || installed.parent_path() == installed) {
      return fail(kTargetParentMissing);
    }
    TW_TRY(safe_fs::create_directory(installed.parent_path(), safe_fs::NewDirectory::kMayExist,
                                     platform::FolderAccess::kPrivate));
  }
  return {};
}

bool same_before_values(const Pending& first, const Pending& second) {
  return first.before_pointer == second.before_pointer &&
         first.before_state == second.before_state &&
         first.before_config == second.before_config &&
         first.before_registration == second.before_registration;
}

Status run_change(const OperationContext& context, Change change, const Options& options) {
  const bool install = change == Change::kInstall;
  std::filesystem::path root = context.configured_root;
  if (install) {
    TW_ASSIGN_OR_RETURN(root, install_root(options));
  }
  if (context.fixed && !install_config::paths_equal(root, context.configured_root)) {
    return fail(kRegisteredRootCannotChange);
  }

  std::optional<SetupSource> source;
  std::optional<Pending> first;
  if (install) {
    TW_ASSIGN_OR_RETURN(source, setup_source());
    TW_ASSIGN_OR_RETURN(first, prepare_journal(context.update, root, source->digest));
  }
  TW_ASSIGN_OR_RETURN(const auto pending_path, install_config::pending_path());
  TW_ASSIGN_OR_RETURN(const bool journal_pending, safe_fs::path_exists(pending_path));

  std::optional<std::string> probe;
  if (install && journal_pending) {
    probe = std::string(kProbePrefix) + first->id;
    if (!first->before_registration) {
      TW_TRY(ensure_destination_empty(root, LockFiles::kAllowed, probe));
    }
  }
  if (install && !context.fixed) {
    TW_TRY(check_new_destination(context, root, journal_pending, probe));
    TW_TRY(check_no_game_history(context));
  }

  SetupLocks locks;
  TW_ASSIGN_OR_RETURN(const auto storage, install_config::storage_dir());
  TW_TRY(safe_fs::create_directory(storage, safe_fs::NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate));
  TW_TRY(update_core::create_bootstrap_folder(context.update));
  // Before the lock file and the journal go into it, as every writer of the folder checks it. An
  // install checks its bootstrap entry here as well, so that a script of another build or an
  // entry open to other users is refused before this Setup creates anything.
  if (install) {
    TW_TRY(update_core::check_bootstrap_entry(context.update));
  } else {
    TW_TRY(update_core::refuse_shared_bootstrap(context.update));
  }
  TW_ASSIGN_OR_RETURN(locks.update, update_core::open_update_lock(context.update));

  if (install && first->before_registration) {
    TW_TRY(check_registered_reinstall(context, root, *source));
  }
  TW_TRY(ensure_launcher_idle(context.update));

  TW_TRY(safe_fs::create_directory(context.configured_root, safe_fs::NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate));
  TW_ASSIGN_OR_RETURN(locks.operation,
                      safe_fs::open_lock_file(context.configured_root / kOperationLockName));
  TW_ASSIGN_OR_RETURN(locks.client,
                      safe_fs::open_lock_file(context.configured_root / kClientLockName));

  TW_ASSIGN_OR_RETURN(const auto game_files,
                      game::inventory_game_files(context.configured_root,
                                                 context.update.config.trust));
  TW_ASSIGN_OR_RETURN(const auto reloaded, install_config::load());
  if (!install_config::paths_equal(reloaded.root, context.configured_root)) {
    return fail(kConfigurationChanged);
  }

  if (!install) {
    return run_uninstall({.context = context.update,
                          .game_root = context.configured_root,
                          .journal_pending = journal_pending,
                          .game_files = game_files,
                          .options = options});
  }

  TW_ASSIGN_OR_RETURN(auto second, prepare_journal(context.update, root, source->digest));
  if (!same_before_values(*first, second)) {
    return fail(kChangedBeforeLocks);
  }
  if (!context.fixed) {
    TW_TRY(check_new_destination(context, root, journal_pending, probe));
  }
  // A fresh journal keeps the id drawn first; a pending one is the stored journal either way.
  return run_install(context.update, root, journal_pending ? std::move(second) : std::move(*first),
                     source->executable);
}

}  // namespace

Result<Answer> run_operation(std::string_view operation, const Options& options) {
  TW_TRY(install_config::keep_launcher_folders_private());
  TW_ASSIGN_OR_RETURN(const auto context, load_operation_context());
  TW_TRY(install_config::keep_game_root_private(context.configured_root));
  TW_ASSIGN_OR_RETURN(const auto change, check_operation(operation, options));
  if (!change) {
    return run_info(context);
  }
  TW_TRY(run_change(context, *change, options));
  return Answer{};
}

}  // namespace tarnwhistle::installer
