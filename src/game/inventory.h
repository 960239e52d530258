// The official files of a game root, for Setup: which files the game operations put there, so an
// uninstall can remove them and nothing else, and whether the root may be touched at all (a
// consistent generation chain, no client start pending, no client running).
//
// Inventory: commit chain -> client session (or no stray acknowledgement) -> running client ->
// payload files of every version's verified manifest -> archive of every verified download.
// Neither operation uses the network; the inventory writes nothing, the removal only deletes.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.h"
#include "release/trust.h"

namespace tarnwhistle::game {

// The official files under `root`, in order: for each entry of versions/ in listing order, the
// payload path of every inventory file of its verified manifest, in manifest order, whether or
// not the file exists; then for each verified download folder of downloads/ in listing order,
// its client.zip. Folders, manifests, signatures, commit records, lock files, session and
// acknowledgement files, staging folders and partial downloads are never listed. `trust` is the
// game trust the engine uses. The caller holds the root's operation.lock and client.lock.
//
// Refusals, first wins: load_commit_chain's (only when state/ exists); launch::read_session's;
// "Unattributed client ACK; inspection required" (no session but an acknowledgement file); for
// a session, read_version_manifest's, launch::check_session_identity's, "Client start intent
// requires recovery", update_windows::open_process_by_identity's and "Game is running"; then
// "Filesystem refused: {}", "Invalid game version directory", read_version_manifest's (so any
// stray entry of versions/ fails), the link check's, "Official payload path is not a file",
// "Invalid download directory name", the bounded read's and manifest verification's, "Known
// download archive is not a file".
[[nodiscard]] Result<std::vector<std::filesystem::path>> inventory_game_files(
    const std::filesystem::path& root, const release::Trust& trust);

// Deletes each listed file that exists, in order, never a folder and never through a link; a
// path that does not exist is passed over. The first failure stops the removal and is the
// result (the link check's texts, safe_fs::path_exists's, "Filesystem refused: {}"); files
// deleted before it stay deleted.
[[nodiscard]] Status remove_inventory(const std::vector<std::filesystem::path>& files);

}  // namespace tarnwhistle::game
