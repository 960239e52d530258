#include "install_config/config.h"

#include <string>

#include "install_config/folders.h"
#include "install_config/game_root.h"
#include "install_config/path_key.h"
#include "install_config/records.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update_core/records.h"

namespace tarnwhistle::install_config {
namespace {

constexpr std::uint64_t kRecordMaxBytes = 4096;

template <records::Record R>
Result<R> read_record(const Path& path) {
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kRecordMaxBytes));
  return release::parse_json_record<R>(bytes);
}

}  // namespace

Result<GameRoot> load() {
  TW_ASSIGN_OR_RETURN(const Path storage, storage_dir());
  const Path config_path = storage / "install.json";
  TW_ASSIGN_OR_RETURN(const bool configured, safe_fs::path_exists(config_path));
  if (configured) {
    TW_ASSIGN_OR_RETURN(const Config config, read_record<Config>(config_path));
    TW_TRY(release::ensure(config.format == 1, "Install configuration format refused"));
    TW_ASSIGN_OR_RETURN(Path root, validate_game_root(config.game_root));
    return GameRoot{std::move(root), true};
  }
  TW_ASSIGN_OR_RETURN(const Path base, local_app_data());
  TW_ASSIGN_OR_RETURN(Path root, validate_game_root(base / "Tarnwhistle"));
  return GameRoot{std::move(root), false};
}

Result<bool> state_has_entries(const Path& game_root) {
  const Path state = game_root / "state";
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(state));
  if (!exists) {
    return false;
  }
  TW_TRY(safe_fs::refuse_reparse(state));
  return safe_fs::directory_has_entries(state);
}

Result<GameRoot> check_startup() {
  TW_ASSIGN_OR_RETURN(const Path pending, pending_path());
  TW_ASSIGN_OR_RETURN(const bool interrupted, safe_fs::path_exists(pending));
  TW_TRY(release::ensure(!interrupted, "Installation interrupted; rerun the same Setup to recover"));

  TW_ASSIGN_OR_RETURN(GameRoot loaded, load());
  if (!loaded.configured) {
    return loaded;
  }
  TW_ASSIGN_OR_RETURN(const Path storage, storage_dir());
  TW_ASSIGN_OR_RETURN(const auto registration,
                      read_record<installer::Registration>(storage / "setup-registration.json"));
  TW_ASSIGN_OR_RETURN(const auto pointer,
                      read_record<update::Pointer>(storage / "bootstrap/active.json"));
  TW_ASSIGN_OR_RETURN(const Path installed, installed_launcher_path());
  const bool consistent = registration.format == 1 &&
                          paths_equal(registration.game_root, loaded.root) &&
                          paths_equal(registration.target, installed) && pointer.format == 1 &&
                          pointer.target == registration.target;
  TW_TRY(release::ensure(consistent, "T6 install configuration/registration/pointer inconsistent"));
  return loaded;
}

}  // namespace tarnwhistle::install_config
