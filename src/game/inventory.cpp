// Setup's inventory of a game root and the removal of the files it lists.
#include "game/inventory.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "game/commit_chain.h"
#include "game/engine.h"
#include "game/operation.h"
#include "game/paths.h"
#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "launch/session_types.h"
#include "platform/entries.h"
#include "release/check.h"
#include "release/manifest.h"
#include "safe_fs/safe_fs.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::game {
namespace {

using Path = std::filesystem::path;
using Paths = std::vector<Path>;
using release::ensure;

// Visits the name of each entry of `folder` in listing order, after `not_unicode` for a name
// that is not UTF-8; nothing when the folder does not exist. The first failure stops the walk.
template <class Visit>
Status for_each_entry(const Path& folder, std::string_view not_unicode, Visit visit) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(folder));
  if (!exists) {
    return {};
  }
  TW_ASSIGN_OR_RETURN(const std::vector<platform::DirectoryEntry> entries,
                      safe_fs::list_directory(folder));
  for (const platform::DirectoryEntry& entry : entries) {
    TW_TRY(ensure(is_valid_utf8(entry.name), not_unicode));
    TW_TRY(visit(entry.name));
  }
  return {};
}

// The entry's own kind as the file system reports it now; none when it is gone.
Result<std::optional<platform::EntryKind>> entry_kind(const Path& path) {
  return safe_fs::filesystem_refused(platform::inspect_entry(path));
}

bool is_folder_or_link(std::optional<platform::EntryKind> kind) {
  return kind == platform::EntryKind::kDirectory || kind == platform::EntryKind::kSymlink;
}

// A client start that is pending or a client that may still run keeps Setup away from the root;
// without a session, an acknowledgement file is a client nobody can account for.
Status check_client_state(const Operation& operation) {
  const Path& root = operation.context->root;
  TW_ASSIGN_OR_RETURN(const std::optional<launch::Session> session, launch::read_session(root));
  if (!session) {
    for (const std::string_view name : {"client-ack.json", "client-ack.json.tmp"}) {
      TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(root / name));
      TW_TRY(ensure(!exists, "Unattributed client ACK; inspection required"));
    }
    return {};
  }
  TW_ASSIGN_OR_RETURN(const release::Manifest manifest,
                      read_version_manifest(operation, session->active));
  TW_TRY(launch::check_session_identity(*session, manifest));
  TW_TRY(ensure(session->phase != launch::phase_text(launch::Phase::kIntent),
                "Client start intent requires recovery"));
  TW_ASSIGN_OR_RETURN(
      const std::optional<update_windows::LauncherProcess> running,
      update_windows::open_process_by_identity(session->pid, session->start_time, session->exe));
  return ensure(!running.has_value(), "Game is running");
}

// Whether `path` is a folder holding no entry at all (a link is not a folder).
Result<bool> is_empty_folder(const Path& path) {
  TW_ASSIGN_OR_RETURN(const std::optional<platform::EntryKind> kind, entry_kind(path));
  if (kind != platform::EntryKind::kDirectory) {
    return false;
  }
  TW_ASSIGN_OR_RETURN(const std::vector<platform::DirectoryEntry> entries,
                      safe_fs::list_directory(path));
  return entries.empty();
}

// Every payload file of every installed version's verified manifest.
Status list_version_files(const Operation& operation, Paths& files) {
  const Path versions = operation.context->root / "versions";
  return for_each_entry(
      versions, "Invalid game version directory", [&](const std::string& name) -> Status {
        // An earlier build moved a version into place over an empty folder made for it a moment
        // before; a kill in between left that folder empty, and it holds nothing to list.
        TW_ASSIGN_OR_RETURN(const bool empty, is_empty_folder(versions / name));
        if (empty) {
          return {};
        }
        // Whatever else stands under versions/ fails here: only verified version folders belong.
        TW_ASSIGN_OR_RETURN(const release::Manifest manifest,
                            read_version_manifest(operation, name));
        const Path payload = versions / name / "payload";
        for (const release::InventoryFile& file : manifest.files) {
          Path path = payload / file.path;
          TW_TRY(safe_fs::refuse_reparse(path));
          TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
          if (exists) {
            TW_ASSIGN_OR_RETURN(const std::optional<platform::EntryKind> kind, entry_kind(path));
            TW_TRY(ensure(!is_folder_or_link(kind), "Official payload path is not a file"));
          }
          files.push_back(std::move(path));
        }
        return {};
      });
}

// The archive of one download folder when it is complete and its manifest verifies; none when
// the folder is not a finished download.
Result<std::optional<Path>> verified_download(const Path& folder, const release::Trust& trust) {
  TW_TRY(safe_fs::refuse_reparse(folder));
  const Path archive = folder / "client.zip";
  for (const Path& required : {archive, folder / "manifest.json", folder / "manifest.sig"}) {
    TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(required));
    if (!exists) {
      return std::optional<Path>();
    }
  }
  TW_TRY(read_signed_manifest_in(folder, trust));
  TW_TRY(safe_fs::refuse_reparse(archive));
  TW_ASSIGN_OR_RETURN(const std::optional<platform::EntryKind> kind, entry_kind(archive));
  TW_TRY(
      ensure(kind.has_value() && !is_folder_or_link(kind), "Known download archive is not a file"));
  return std::optional<Path>(archive);
}

// The archive of every verified download; other folders of downloads/ are passed over.
Status list_download_files(const Operation& operation, Paths& files) {
  const Path downloads = operation.context->root / "downloads";
  return for_each_entry(
      downloads, "Invalid download directory name", [&](const std::string& name) -> Status {
        if (!release::check_version_reference(name)) {
          return {};
        }
        TW_ASSIGN_OR_RETURN(std::optional<Path> archive,
                            verified_download(downloads / name, operation.context->trust));
        if (archive) {
          files.push_back(std::move(*archive));
        }
        return {};
      });
}

}  // namespace

Result<Paths> inventory_game_files(const Path& root, const release::Trust& trust) {
  // A private engine: the commit chain reports to it, nobody reads it, nobody cancels it.
  const Engine engine = new_engine(std::make_shared<const Context>(Context{
      .trust = trust, .root = root, .client = nullptr, .limits = {}, .clock = &Clock::real()}));
  Operation operation{new_progress(GameOperation::kVerify), std::nullopt, engine.context,
                      engine.shared, 0};

  TW_ASSIGN_OR_RETURN(const bool has_state, safe_fs::path_exists(root / "state"));
  if (has_state) {
    TW_TRY(load_commit_chain(operation));
  }
  TW_TRY(check_client_state(operation));
  Paths files;
  TW_TRY(list_version_files(operation, files));
  TW_TRY(list_download_files(operation, files));
  return files;
}

Status remove_inventory(const Paths& files) {
  for (const Path& path : files) {
    TW_TRY(safe_fs::refuse_reparse(path));
    TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
    if (exists) {
      TW_TRY(safe_fs::remove_file(path));
    }
  }
  return {};
}

}  // namespace tarnwhistle::game
