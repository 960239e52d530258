#include "installer/report_place.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "install_config/config.h"
#include "install_config/folders.h"
#include "install_config/game_root.h"
#include "install_config/path_key.h"
#include "installer/journal.h"
#include "installer/operation_context.h"
#include "platform/in_folder.h"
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

std::filesystem::path joined(const Components& components) {
  std::filesystem::path path("/");
  for (const auto& name : components) {
    path /= name;
  }
  return path;
}

// The folders Setup keeps its own files in or creates, as far as they can be formed.
std::vector<std::filesystem::path> setup_folders(const Options& options) {
  std::vector<std::filesystem::path> folders;
  const auto storage = install_config::storage_dir();
  const auto launcher = install_config::installed_launcher_path();
  if (storage && launcher) {
    // The bootstrap and news folders lie inside the data folder; the bootstrap folder is named
    // as well, so that another mount of it alone is known by its identity.
    folders.push_back(*storage);
    folders.push_back(*storage / kBootstrapFolderName);
    folders.push_back(launcher->parent_path());
  }
  if (const auto configured = install_config::load()) {
    folders.push_back(configured->root);
  }
  // A given root that the game-root rules refuse is refused by them before anything is written,
  // in a report (a relative one, the volume root "/"); only one they accept is Setup's.
  if (const auto given = options.find(std::string(kGameRootOption)); given != options.end()) {
    if (auto root = install_config::validate_game_root(given->second)) {
      folders.push_back(std::move(*root));
    }
  }
  // The root an interrupted install has journalled is the one its rerun fills, whoever asks now.
  if (const auto pending = install_config::pending_path()) {
    if (const auto exists = safe_fs::path_exists(*pending); exists && *exists) {
      if (auto root = read_pending_game_root(*pending)) {
        folders.push_back(std::move(*root));
      }
    }
  }
  return folders;
}

// One path is the other or lies inside it.
bool nested(const Components& a, const Components& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shared), b.begin());
}

// Where a path lies on the disk, whatever mount or spelling reaches it.
struct DiskPlace {
  // Its nearest existing folder first, then (when asked for) that folder's parents as the path
  // names them, up to "/". A second mount of a folder shows the same identity.
  std::vector<platform::FileIdentity> folders;
  // The names below the nearest existing folder, none of which exists yet.
  Components missing;
};

enum class Parents { kLeftOut, kIncluded };

// The place of the resolved path `components`: its folders' identities learnt one by one, by the
// same link-refusing layer as every other Setup file operation. None of them is read or locked:
// creating the report needs neither, so a folder that the user may pass through but not list,
// or that another user holds locked, must not refuse it.
Result<DiskPlace> disk_place(const Components& components, Parents parents) {
  DiskPlace place;
  Components existing = components;
  while (!existing.empty()) {
    TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(joined(existing)));
    if (exists) {
      break;
    }
    place.missing.insert(place.missing.begin(), existing.back());
    existing.pop_back();
  }
  while (true) {
    TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity,
                        safe_fs::folder_identity(joined(existing)));
    place.folders.push_back(identity);
    if (parents == Parents::kLeftOut || existing.empty()) {
      return place;
    }
    existing.pop_back();
  }
}

// The report is, lies inside, or lies on the way to the Setup folder, both as placed on the disk.
// An existing folder holds the report when it is the report's nearest existing folder or one of
// that folder's parents; a folder still to be created, when both start from the same existing
// folder and their missing names nest.
bool reaches(const DiskPlace& report, const DiskPlace& folder) {
  if (folder.missing.empty()) {
    return std::ranges::find(report.folders, folder.folders.front()) != report.folders.end();
  }
  return report.folders.front() == folder.folders.front() &&
         nested(report.missing, folder.missing);
}

}  // namespace

Status check_report_place(const std::filesystem::path& report, const Options& options) {
  const auto report_components = resolved_components(report);
  if (!report_components) {
    // The report's own inspection refuses such a path with its text.
    return {};
  }
  std::vector<Components> folders;
  for (const auto& folder : setup_folders(options)) {
    if (auto components = resolved_components(folder)) {
      folders.push_back(std::move(*components));
    }
  }
  // By text: the report's path as Setup's file operations resolve it.
  for (const auto& folder : folders) {
    if (nested(*report_components, folder)) {
      return fail(kReportInSetupFoldersRefused);
    }
  }
  // By identity: another mount of a folder, or of one of its parents, shows the same folders
  // under another path.
  TW_ASSIGN_OR_RETURN(const DiskPlace report_place,
                      disk_place(*report_components, Parents::kIncluded));
  for (const auto& folder : folders) {
    // A folder that cannot be looked at keeps its text comparison alone.
    const auto folder_place = disk_place(folder, Parents::kLeftOut);
    if (folder_place && reaches(report_place, *folder_place)) {
      return fail(kReportInSetupFoldersRefused);
    }
  }
  return {};
}

}  // namespace tarnwhistle::installer
