// The registration check shared by a registered reinstall, the uninstall and the journal
// preparation. It only reads.
#include "installer/registration.h"

#include "install_config/config.h"
#include "install_config/folders.h"
#include "installer/files.h"
#include "installer/install.h"
#include "installer/texts.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/executable_hash.h"
#include "update/helper_bundle.h"
#include "update/launcher_target.h"

namespace tarnwhistle::installer {

Result<std::filesystem::path> registration_path() {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path storage, install_config::storage_dir());
  return storage / kRegistrationFileName;
}

Result<update::Pointer> verify_registration(const update::Context& context,
                                            const std::filesystem::path& game_root) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path registration_file, registration_path());
  TW_ASSIGN_OR_RETURN(const Registration registration,
                      read_record<Registration>(registration_file));
  TW_ASSIGN_OR_RETURN(update::Pointer pointer,
                      read_record<update::Pointer>(context.bootstrap / update_core::kPointerFileName));

  // Both records are read before either format is judged, so a missing or malformed file refuses
  // with its own text before the format check can.
  TW_TRY(release::ensure(pointer.format == 1 && registration.format == 1,
                         texts::kRegistrationInconsistent));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path installed,
                      install_config::installed_launcher_path());
  // The target is compared twice: as a path against the installed launcher location, and as exact
  // text against the pointer. Both records must therefore spell the target identically.
  TW_TRY(release::ensure(same_path(registration.target, installed) &&
                             registration.target == pointer.target &&
                             same_path(registration.game_root, game_root),
                         texts::kRegistrationInconsistent));

  // This runs only after the registration checks, so an inconsistent registration refuses before
  // an absent install.json does.
  TW_ASSIGN_OR_RETURN(const install_config::GameRoot configured, install_config::load());
  TW_TRY(release::ensure(configured.configured, texts::kGameConfigurationMissing));

  // Only this check's failure matters; the bundle path it gives back is dropped.
  TW_TRY(update_core::helper_bundle_path(context, pointer.bundle));
  // This runs before the target rules, so an existing launcher that no longer hashes to its bundle
  // refuses here with its own text.
  TW_TRY(verify_registered_launcher(pointer, context.bootstrap / kUninstalledFileName));

  const std::filesystem::path target(pointer.target);
  TW_ASSIGN_OR_RETURN(const bool target_exists, safe_fs::path_exists(target));
  // A target missing here was already accepted through uninstalled.json by the previous call, so
  // only an existing one faces the launcher target rules.
  if (target_exists) {
    TW_TRY(update_core::launcher_target(context, target));
  }
  // The uninstall writes this same pointer to uninstalled.json, which is what later lets a missing
  // launcher pass the check below.
  return pointer;
}

Status verify_registered_launcher(const update::Pointer& active,
                                  const std::filesystem::path& uninstalled) {
  const std::filesystem::path target(active.target);
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(target));
  if (exists) {
    // The digest is compared as text with the bundle field, so the bundle must hold the hash in
    // exactly the form sha256_file returns.
    TW_ASSIGN_OR_RETURN(const std::string digest, update_core::sha256_file(target));
    return release::ensure(digest == active.bundle, texts::kLauncherDiffersFromHelper);
  }
  // An uninstall removes nothing of the launcher itself, so a missing launcher is accepted only
  // where the uninstall record says that this very launcher was uninstalled.
  TW_ASSIGN_OR_RETURN(const update::Pointer recorded, read_record<update::Pointer>(uninstalled));
  // All three fields must match, so an uninstall record naming another target or another bundle
  // does not excuse the missing launcher.
  return release::ensure(recorded.format == 1 && recorded.target == active.target &&
                             recorded.bundle == active.bundle,
                         texts::kMissingLauncherInspection);
}

}  // namespace tarnwhistle::installer
