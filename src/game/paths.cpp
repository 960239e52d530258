#include "game/paths.h"

#include <string>

#include "release/check.h"
#include "release/manifest.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

namespace {
constexpr std::uint64_t kManifestMaxBytes = 1'048'576;
constexpr std::uint64_t kSignatureMaxBytes = 256;
}  // namespace

Result<std::filesystem::path> game_path(const Operation& operation, std::string_view relative) {
  std::filesystem::path path = operation.context->root / relative;
  TW_TRY(safe_fs::refuse_reparse(path));
  return path;
}

Result<std::filesystem::path> version_dir(const Operation& operation, std::string_view reference) {
  TW_TRY(release::check_version_reference(reference));
  return game_path(operation, "versions/" + std::string(reference));
}

Result<StoredManifest> read_stored_manifest(const Operation& operation,
                                            std::string_view reference) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder, version_dir(operation, reference));
  StoredManifest stored;
  TW_ASSIGN_OR_RETURN(stored.bytes,
                      safe_fs::read_bounded(folder / "manifest.json", kManifestMaxBytes));
  TW_ASSIGN_OR_RETURN(const std::string signature,
                      safe_fs::read_bounded(folder / "manifest.sig", kSignatureMaxBytes));
  TW_ASSIGN_OR_RETURN(stored.manifest,
                      release::verify_signed_metadata(operation.context->trust, stored.bytes,
                                                      signature, release::History::kAllowed));
  return stored;
}

Result<release::Manifest> read_version_manifest(const Operation& operation,
                                                std::string_view reference) {
  TW_ASSIGN_OR_RETURN(StoredManifest stored, read_stored_manifest(operation, reference));
  return std::move(stored.manifest);
}

}  // namespace tarnwhistle::game
