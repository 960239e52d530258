/*
 * Installs and locates content-addressed helper bundles under the bootstrap folder. Installation
 * hashes the executable and creates the folder named by that digest. It refuses the folder when it
 * is open to other users, then either re-verifies an existing helper.exe or copies the executable
 * in. Lookup checks the name, refuses shared entries and hashes the file again. The overloads
 * without a HeldDigests pass null, which falls back to sha256_file.
 */
#include "update/helper_bundle.h"

#include "release/check.h"
#include "safe_fs/place_new_file.h"
#include "safe_fs/safe_fs.h"
#include "update/executable_hash.h"
#include "update/held_digests.h"
#include "update/private_entry.h"

namespace tarnwhistle::update_core {

Result<std::string> install_helper_bundle(const update::Context& context,
                                          const std::filesystem::path& executable) {
  return install_helper_bundle(context, executable, nullptr);
}

Result<std::string> install_helper_bundle(const update::Context& context,
                                          const std::filesystem::path& executable,
                                          HeldDigests* digests) {
  const auto hash = [digests](const std::filesystem::path& path) {
    return digests != nullptr ? digests->sha256(path) : sha256_file(path);
  };
  TW_TRY(create_bootstrap_folder(context));
  TW_ASSIGN_OR_RETURN(std::string bundle, hash(executable));
  const std::filesystem::path folder = context.bootstrap / bundle;
  TW_TRY(safe_fs::create_directory(folder, safe_fs::NewDirectory::kMayExist));
  const std::filesystem::path helper = folder / kHelperFileName;
  // The sharing check comes after a kMayExist creation, so a folder that was already there is
  // still refused before its helper is hashed or written.
  TW_TRY(refuse_shared_bundle(context, bundle));
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(helper));
  if (exists) {
    TW_ASSIGN_OR_RETURN(const std::string existing, hash(helper));
    TW_TRY(release::ensure(existing == bundle, "Existing launcher helper corrupted"));
    safe_fs::keep_existing_file(helper);
    return bundle;
  }
  TW_TRY(copy_with_hash(executable, helper, bundle));
  return bundle;
}

Status refuse_shared_bundle(const update::Context& context, std::string_view bundle) {
  return refuse_shared_in_folder(context.bootstrap / std::string(bundle) / kHelperFileName);
}

Result<std::filesystem::path> helper_bundle_path(const update::Context& context,
                                                 std::string_view bundle) {
  return helper_bundle_path(context, bundle, nullptr);
}

Result<std::filesystem::path> helper_bundle_path(const update::Context& context,
                                                 std::string_view bundle, HeldDigests* digests) {
  // The name is checked as 64 lower-case hex characters before it is joined to a path, so it
  // cannot carry separators.
  TW_TRY(release::check_sha256_hex(bundle));
  std::filesystem::path helper = context.bootstrap / bundle / kHelperFileName;
  // The folder is checked first, then the file; both are refused when open to other users before
  // any hashing.
  TW_TRY(refuse_shared_entry(helper.parent_path()));
  TW_TRY(refuse_shared_entry(helper));
  TW_ASSIGN_OR_RETURN(const std::string digest,
                      digests != nullptr ? digests->sha256(helper) : sha256_file(helper));
  TW_TRY(release::ensure(digest == bundle, "Launcher helper bundle hash refused"));
  return helper;
}

}  // namespace tarnwhistle::update_core
