// The narrow file-system calls beneath the link-safe layer: creating folders, removing files,
// moving entries, free space. None of them inspects the path for links; the caller does. But the
// creating, removing and moving calls never follow a link in a path's folders either, so one
// swapped in after the caller's inspection fails the call (ELOOP, or ENOTDIR where the kernel
// lacks openat2, which then catches only a link that is the entry's own folder) instead of
// redirecting it. The final entry is never followed: a link there is removed or moved itself.
//
// Durability: Windows moves with MOVEFILE_WRITE_THROUGH. Here a move first flushes the moved
// entry (unless its caller has just flushed it: move_flushed_*), renames, then flushes the
// destination's folder (and the source's, when it differs), so the new name survives a crash
// once the call returns.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace tarnwhistle::platform {

// Who may use a folder that create_directories makes.
enum class FolderAccess {
  // Mode 0755 (less the umask). Windows: the access list the folder inherits.
  kShared,
  // Mode 0700: the user alone, as XDG asks of the data folders it is made in. Windows: the access
  // list the folder inherits, which in the user's profile admits only the user.
  kPrivate,
  // Made as kPrivate, but an existing folder that group or others may write is left as it is
  // (OpenFolder::kNarrowUnlessWritable), for a caller whose own rule refuses such a folder.
  kPrivateUnlessWritable,
};

// Creates the folder and every missing parent, each with `access`. An existing folder is no
// error, unless it belongs to another user (kNotPrivateText, judged as keep_folder_private
// judges it): with kShared it is left as it is; with kPrivate it is then kept private
// (keep_folder_private with OpenFolder::kNarrow), with kPrivateUnlessWritable as
// OpenFolder::kNarrowUnlessWritable keeps it. An existing entry of another kind (a link
// included) fails with EEXIST.
[[nodiscard]] Status create_directories(const std::filesystem::path& path,
                                        FolderAccess access = FolderAccess::kShared);

// What keep_folder_private does with a folder of the user's own that group or others may use.
enum class OpenFolder {
  // Narrowed to the owner's permissions, through the folder's own descriptor, whatever group and
  // others were given: one of the launcher's own that an earlier build made 0755, or that the
  // user made 0775 or 0777 before choosing it. What others put into it while it was open is
  // judged where it is used (records and lock files of another user are refused).
  kNarrow,
  // Narrowed as kNarrow, unless group or others may write it: then it is left as it is, for a
  // caller whose own rule refuses such a folder (the bootstrap folder).
  kNarrowUnlessWritable,
  // Left as it is: a folder that the user made and the launcher has not taken over yet.
  kLeave,
};

// Keeps the existing folder `path` the user's alone, since flock needs only a read-only
// descriptor: any user who can open a file or folder in it can hold its lock against the
// launcher. The folder (opened without following a link anywhere in the path) must belong to
// the effective user, or it fails with kNotPrivateText; then `open` says what becomes of group
// and other permissions. A descriptor that another user opened before the narrowing keeps
// working until closed. On a file system whose owners and modes come from its mount options
// (FAT, exFAT, NTFS, FUSE such as ntfs-3g, judged by the file system's kind) nothing can be
// judged or changed, and the folder is accepted as it is. A missing folder fails with ENOENT, another kind with ENOTDIR.
// Windows: the folders lie in the user's profile, whose inherited access list admits only the
// user; nothing to do.
[[nodiscard]] Status keep_folder_private(const std::filesystem::path& path, OpenFolder open);

// Removes one file. A link is removed itself, never its target; a folder fails (EISDIR).
[[nodiscard]] Status remove_file(const std::filesystem::path& path);

// Removes one empty folder. A folder that holds anything fails (ENOTEMPTY), and so does any other
// kind of entry, a link included (ENOTDIR). Windows: RemoveDirectoryW, which likewise refuses a
// folder that is not empty.
[[nodiscard]] Status remove_empty_directory(const std::filesystem::path& path);

// Moves a file or a whole folder within one file system and never replaces anything: an entry
// that exists at `to`, also one that appeared a moment before, fails the move with EEXIST
// (renameat2 RENAME_NOREPLACE; Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING). Another
// file system fails with EXDEV; nothing is ever copied. Where the file system has no
// RENAME_NOREPLACE (FUSE ones such as ntfs-3g), a file is linked under its new name and unlinked
// from its old one, so a kill in between leaves both names of the file; a folder is renamed once
// its new name is found free, in one call that replaces nothing but an empty folder made at that
// name in that very instant (rename replaces a folder only while it is empty). A move whose `to`
// already is the file at `from` (same_file), as such a kill leaves it, is finished: only the name
// `from` is removed.
[[nodiscard]] Status move_no_replace(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// Whether `from` and `to` are two names of one regular file (one volume, one index; neither name
// followed as a link; Windows: the volume serial and file index), not one name twice: what a
// no-replace move leaves when a kill ends it between its link and its unlink. The moves here
// finish such a move. Anything missing or of another kind is false.
[[nodiscard]] Result<bool> same_file(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// move_no_replace of a file its caller has just flushed through its own handle and not written
// since: only the folders are flushed, since a second flush of the same bytes costs a journal
// commit and a flush of the disk's cache for nothing. Windows: MOVEFILE_WRITE_THROUGH all the
// same.
[[nodiscard]] Status move_flushed_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// Moves a file over `to`, replacing it when it exists (rename; Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING). While another handle from open_file holds `to` (a reader's
// LOCK_SH or a lock), the move fails with EWOULDBLOCK and changes nothing: Windows refuses the
// same move with a sharing violation because readers never share delete access. The destination
// is opened without following a link and locked exclusively for the moment of the rename. When
// `to` already is the file at `from` (same_file), only the name `from` is removed, where rename
// would succeed and leave both names.
[[nodiscard]] Status move_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Why a replacing move failed, for a caller that waits out a reader's brief hold but must report
// every other failure as it is.
enum class ReplaceFailure {
  // Another handle holds `to` (a reader's shared lock, a lock file's hold): nothing changed, and
  // the same move succeeds once that handle is closed. Here the destination's non-blocking
  // exclusive flock answered EWOULDBLOCK; Windows: ERROR_SHARING_VIOLATION or
  // ERROR_LOCK_VIOLATION from MoveFileExW.
  kDestinationHeld,
  // Anything else, before the rename (nothing changed) or after it (`to` already names the new
  // file and `from` is gone, but a folder could not be flushed). Trying again cannot mend it.
  kFailed,
};

struct ReplaceError {
  ReplaceFailure cause = ReplaceFailure::kFailed;
  // The OS error description (or a caller's text wrapped around it), as every error here.
  std::string text;
};

// A replacing move's outcome with the cause of its failure.
using ReplaceStatus = std::expected<void, ReplaceError>;

// move_replace, telling a held destination from every other failure.
[[nodiscard]] ReplaceStatus try_move_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// try_move_replace of a file its caller has just flushed (see move_flushed_no_replace).
[[nodiscard]] ReplaceStatus try_move_flushed_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Replaces `replaced` with `replacement` and keeps the replaced file as `backup` (Windows:
// ReplaceFileW). Here: the replaced file gains the backup name as a hard link (an existing backup
// entry is replaced, as ReplaceFileW does, unless it already is that file), the replacement is
// flushed and renamed over the replaced name, and the folders are flushed. A failure before the
// rename leaves the replaced file where it was, with at most the backup link added. All three
// names on one file system (EXDEV otherwise).
[[nodiscard]] Status replace_with_backup(const std::filesystem::path& replaced,
                                         const std::filesystem::path& replacement,
                                         const std::filesystem::path& backup);

// Bytes available to the calling user on the file system of `path` (statvfs f_bavail * f_frsize,
// the figure that honours reserved blocks; Windows: GetDiskFreeSpaceExW's caller figure). A
// missing path fails.
[[nodiscard]] Result<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace tarnwhistle::platform
