// Reading release.json of an installed payload.
#include "game/installed_identity.h"

#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

Status check_installed_identity(const std::filesystem::path& payload,
                                const release::Manifest& manifest) {
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      safe_fs::read_bounded(payload / "release.json", kIdentityMaxBytes));
  TW_ASSIGN_OR_RETURN(const Identity identity, release::parse_json_record<Identity>(bytes));
  return release::ensure(identity.release_id == manifest.release_id &&
                             identity.build_id == manifest.build_id &&
                             identity.compatibility_id == manifest.compatibility_id,
                         "Installed release identity refused");
}

}  // namespace tarnwhistle::game
