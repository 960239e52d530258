#include "game/paths.h"

#include <string>

#include "release/check.h"
#include "release/manifest.h"
#include "release/signature.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

Result<std::filesystem::path> game_path(const Operation& operation, std::string_view relative) {
  std::filesystem::path path = operation.context->root / relative;
  TW_TRY(safe_fs::refuse_reparse(path));
  return path;
}

Result<std::filesystem::path> version_dir(const Operation& operation, std::string_view reference) {
  TW_TRY(release::check_version_reference(reference));
  return game_path(operation, "versions/" + std::string(reference));
}

Result<StoredManifest> read_signed_manifest_in(const std::filesystem::path& folder,
                                               const release::Trust& trust) {
  StoredManifest stored;
  TW_ASSIGN_OR_RETURN(stored.bytes,
                      safe_fs::read_bounded(folder / "manifest.json", release::kManifestMaxBytes));
  TW_ASSIGN_OR_RETURN(const std::string signature,
                      safe_fs::read_bounded(folder / "manifest.sig", release::kSignatureSize));
  TW_ASSIGN_OR_RETURN(stored.manifest, release::verify_signed_metadata(trust, stored.bytes, signature,
                                                                       release::History::kAllowed));
  return stored;
}

Result<StoredManifest> read_stored_manifest(const Operation& operation,
                                            std::string_view reference) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder, version_dir(operation, reference));
  return read_signed_manifest_in(folder, operation.context->trust);
}

Result<release::Manifest> read_version_manifest(const Operation& operation,
                                                std::string_view reference) {
  TW_ASSIGN_OR_RETURN(StoredManifest stored, read_stored_manifest(operation, reference));
  return std::move(stored.manifest);
}

}  // namespace tarnwhistle::game
