#include "install_config/game_root.h"

#include <unicode/utf8.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "install_config/folders.h"
#include "install_config/path_key.h"
#include "platform/environment.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::install_config {
namespace {

using std::filesystem::path;

// A Windows folder variable that names a folder: set and not empty.
std::optional<std::string> folder_variable(std::string_view name) {
  std::optional<std::string> value = platform::environment_variable(name);
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

// The local application-data folder as the profile rule sees it: the same sources as
// local_app_data(), without its checks.
std::optional<std::string> local_app_data_variable() {
  if (std::optional<std::string> value = folder_variable("LOCALAPPDATA")) {
    return value;
  }
  std::optional<std::string> value = platform::local_app_data_folder();
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

Status check_absolute(const path& root) {
  constexpr std::string_view kText = "Game root must be an absolute local path";
  TW_TRY(release::ensure(root.native().starts_with('/'), kText));
  TW_ASSIGN_OR_RETURN(const path absolute, safe_fs::absolute_no_parent(root));
  return release::ensure(path_components(absolute) == path_components(root), kText);
}

Status check_namespace(std::string_view text) {
  constexpr std::string_view kText = "Game root namespace refused";
  TW_TRY(release::ensure(!text.starts_with("\\\\"), kText));
  const std::size_t colon = text.find(':');
  return release::ensure(colon == std::string_view::npos ||
                             (colon == 1 && text.find(':', colon + 1) == std::string_view::npos),
                         kText);
}

bool segment_ok(std::string_view segment) {
  if (safe_fs::ends_with_space_or_dot(segment)) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(segment.data());
  const auto length = static_cast<std::int32_t>(segment.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // A name that is not Unicode text cannot be judged by these rules, so it is refused.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return false;
    }
    if (c < 0x80 && std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

Status check_outside_system_folders(const path& root) {
  for (std::string_view name : {"WINDIR", "ProgramFiles", "ProgramFiles(x86)", "ProgramData"}) {
    if (const std::optional<std::string> folder = folder_variable(name)) {
      TW_TRY(release::ensure(!same_or_under(root, *folder), "System game root refused"));
    }
  }
  return {};
}

Status check_not_profile_root(const path& root) {
  const std::string key = path_key(root);
  const std::array<std::optional<std::string>, 4> roots = {
      folder_variable("USERPROFILE"), folder_variable("APPDATA"), local_app_data_variable(),
      folder_variable("PUBLIC")};
  for (const std::optional<std::string>& profile : roots) {
    if (profile) {
      TW_TRY(release::ensure(key != path_key(*profile), "Profile root refused"));
    }
  }
  if (const std::optional<std::string> app_data = folder_variable("APPDATA")) {
    TW_TRY(release::ensure(!same_or_under(root, path(*app_data) / "Godot/app_userdata"),
                           "Client profile directory refused"));
  }
  return {};
}

Status check_outside_launcher_folders(const path& root) {
  TW_ASSIGN_OR_RETURN(const path storage, storage_dir());
  TW_ASSIGN_OR_RETURN(const path base, local_app_data());
  return release::ensure(!same_or_under(root, storage) && !same_or_under(root, base / "Programs"),
                         "Launcher storage game root refused");
}

}  // namespace

Result<path> validate_game_root(const path& root) {
  TW_TRY(check_absolute(root));
  TW_TRY(check_namespace(root.native()));
  const std::vector<std::string> segments = path_components(root);
  TW_TRY(release::ensure(!segments.empty(), "Volume root refused"));
  for (const std::string& segment : segments) {
    TW_TRY(release::ensure(segment_ok(segment), "Game root segment refused"));
  }
  TW_TRY(safe_fs::refuse_reparse(root));
  TW_TRY(check_outside_system_folders(root));
  TW_TRY(check_not_profile_root(root));
  TW_TRY(check_outside_launcher_folders(root));
  return root;
}

}  // namespace tarnwhistle::install_config
