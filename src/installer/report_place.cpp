#include "installer/report_place.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "install_config/config.h"
#include "install_config/folders.h"
#include "install_config/path_key.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {
namespace {

using Components = std::vector<std::string>;

// The component names of the path the file operations will act on: absolute_no_parent is the
// form every safe_fs operation resolves a path to before it touches the disk.
std::optional<Components> resolved_components(const std::filesystem::path& path) {
  const auto absolute = safe_fs::absolute_no_parent(path);
  if (!absolute) {
    return std::nullopt;
  }
  return install_config::path_components(*absolute);
}

// The folders Setup keeps its own files in or creates, as far as they can be formed.
std::vector<std::filesystem::path> setup_folders(const Options& options) {
  std::vector<std::filesystem::path> folders;
  const auto storage = install_config::storage_dir();
  const auto launcher = install_config::installed_launcher_path();
  if (storage && launcher) {
    // The bootstrap and news folders lie inside the data folder.
    folders.push_back(*storage);
    folders.push_back(launcher->parent_path());
  }
  if (const auto configured = install_config::load()) {
    folders.push_back(configured->root);
  }
  // A relative game root is refused by the game-root rules before anything is written.
  if (const auto given = options.find(std::string(kGameRootOption));
      given != options.end() && given->second.starts_with('/')) {
    folders.emplace_back(given->second);
  }
  return folders;
}

// One path is the other or lies inside it.
bool nested(const Components& a, const Components& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shared), b.begin());
}

}  // namespace

Status check_report_place(const std::filesystem::path& report, const Options& options) {
  const auto report_components = resolved_components(report);
  if (!report_components) {
    // The report's own inspection refuses such a path with its text.
    return {};
  }
  for (const auto& folder : setup_folders(options)) {
    const auto folder_components = resolved_components(folder);
    if (folder_components && nested(*report_components, *folder_components)) {
      return fail(kReportInSetupFoldersRefused);
    }
  }
  return {};
}

}  // namespace tarnwhistle::installer
