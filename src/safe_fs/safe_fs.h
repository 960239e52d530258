// Link-safe file-system operations: the one layer through which the launcher touches anything it
// persists, installs, locks or verifies.
//
// Every operation from path_exists down first inspects its path and every ancestor up to the
// root and refuses a symbolic link anywhere ("Link/reparse path refused"), also above a tail that
// does not exist yet. Opens refuse links themselves as well (at every component where the kernel
// offers openat2, at the final one always), so a link planted after the inspection still fails,
// with "Filesystem refused: {}" and ELOOP. Removals, moves and folder creation likewise reach
// their entry only through folders opened without links (without openat2, only the entry's own
// folder is checked that way), so such a link fails them with the operation's text and ELOOP
// instead of redirecting them; the entry itself is never followed.
// Each failure is one of this layer's fixed texts; texts ending in ": {}" carry the OS error
// description.
//
// Sharing on POSIX: readers hold a shared flock, create-new and lock files an exclusive one,
// always non-blocking, so contention fails at once with the OS error (EWOULDBLOCK) where Windows
// reports a sharing violation. replace_file takes the exclusive flock of an existing destination
// before renaming, so a record cannot be replaced while a reader holds it.
//
// Links on POSIX: a symbolic link is the only redirection lstat can see. There are no junctions
// and no other reparse points, so "Reparse path refused" never arises here; mount points are not
// entries of their own and are not refused. Paths: absolute means beginning with "/"; the Windows
// verbatim form "\\?\" does not exist, so a ".." never survives absolute_no_parent here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/entries.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/in_folder.h"
#include "safe_fs/texts.h"

namespace tarnwhistle::safe_fs {

using Path = std::filesystem::path;

enum class NewDirectory { kMayExist, kRequired };

// The absolute, lexically normalised form of `path`. An empty path fails with "Filesystem
// refused: cannot make an empty path absolute"; a path with a NUL byte fails through "Filesystem
// refused: {}" before any system call; a remaining ".." component fails with "Parent traversal
// refused".
[[nodiscard]] Result<Path> absolute_no_parent(const Path& path);

// Refuses a symbolic link at the path or any ancestor ("Link/reparse path refused"); missing
// components are skipped, so a path still to be created passes. Other inspection errors give
// "Path inspection refused: {}".
[[nodiscard]] Status refuse_reparse(const Path& path);

// True for an existing entry of any kind, false only when absent.
[[nodiscard]] Result<bool> path_exists(const Path& path);

// An existing regular file, opened for reading with a shared lock ("Regular file required" for a
// directory or anything else that is not a regular file; never blocks on a FIFO).
[[nodiscard]] Result<platform::File> open_regular_file(const Path& path);

// open_regular_file of a file that the launcher or the game client wrote, which must belong to
// the user (platform::check_own_file): one of another user fails with "Filesystem refused: {}"
// and the privacy text.
[[nodiscard]] Result<platform::File> open_own_file(const Path& path);

// The entry `name` of the open folder `folder` (one plain name), opened as open_regular_file
// opens a path, with its texts. Nothing above the folder is looked at again; a link at the name
// is never followed and fails with "Filesystem refused: {}" (ELOOP).
[[nodiscard]] Result<platform::File> open_regular_file_in(const platform::File& folder,
                                                          const std::string& name);

// A new empty file, opened for writing with an exclusive lock; never overwrites anything.
[[nodiscard]] Result<platform::File> create_new_file(const Path& path);

// A lock file (created empty when missing) held exclusively until the handle is closed. A second
// open while it is held fails with "Filesystem refused: {}".
[[nodiscard]] Result<platform::File> open_lock_file(const Path& path);

// Creates `path` new, writes all bytes and flushes them. A failure after the creation leaves the
// partly written file in place.
[[nodiscard]] Status write_new_file(const Path& path, std::string_view bytes);

// The whole file, 1 to `max` bytes, exactly as it was when opened ("Metadata size refused",
// "Metadata changed"); opened with open_own_file.
[[nodiscard]] Result<std::string> read_bounded(const Path& path, std::uint64_t max);

// Creates the directory and its missing parents, all with `access`; with kRequired an existing
// entry fails with "New directory required". With kShared an existing folder keeps its
// permissions; with kPrivate it is kept private as keep_folder_private(kNarrow) keeps it. The
// path is inspected again after the creation.
[[nodiscard]] Status create_directory(
    const Path& path, NewDirectory mode,
    platform::FolderAccess access = platform::FolderAccess::kShared);

// platform::keep_folder_private of the existing folder `path` behind the link inspection:
// "Filesystem refused: {}" with the platform's description (another user's folder, a missing
// one).
[[nodiscard]] Status keep_folder_private(const Path& path, platform::OpenFolder open);

// An existing folder, opened for reading with a shared lock, to flush it or its file system; any
// other kind of entry fails with "Filesystem refused: {}" and ENOTDIR.
[[nodiscard]] Result<platform::File> open_directory(const Path& path);

// Which existing folder `path` reaches, learnt without reading or locking it: the folder needs
// no read right and another user's lock on it changes nothing. Links are refused as for every
// operation; any other kind of entry fails with "Filesystem refused: {}" and ENOTDIR, a missing
// one with ENOENT.
[[nodiscard]] Result<platform::FileIdentity> folder_identity(const Path& path);

// Fails unless `path` still reaches the very folder `expected` identifies, learnt as
// folder_identity learns it (a folder moved away or swapped for another since: "Filesystem
// refused: {}" with ENOENT's description).
[[nodiscard]] Status check_same_directory(const Path& path, const platform::FileIdentity& expected);

// Moves a file or folder within one file system; never replaces ("Destination already exists",
// "Atomic activation refused: {}"). Flushes the destination's folder. A destination that already
// is the source file under another name, as a kill inside the move leaves it where the file
// system has no RENAME_NOREPLACE (platform::same_file), is no other entry: the move finishes by
// removing the source's name.
[[nodiscard]] Status rename_no_replace(const Path& source, const Path& destination);

// Moves a file over an existing or missing destination ("Session persistence refused: {}"),
// failing while a reader holds the destination. Flushes the destination's folder. A destination
// that already is the source file under another name loses nothing: the source's name goes.
[[nodiscard]] Status replace_file(const Path& source, const Path& destination);

// Bytes available to the caller on the path's file system ("Free space inspection refused: {}").
[[nodiscard]] Result<std::uint64_t> free_space(const Path& path);

// The entries of a folder, sorted by name, each with its own kind (links are listed as links,
// never followed): "Filesystem refused: {}" on failure.
[[nodiscard]] Result<std::vector<platform::DirectoryEntry>> list_directory(const Path& path);

// The entries of an open folder, as list_directory lists a path's.
[[nodiscard]] Result<std::vector<platform::DirectoryEntry>> list_directory(
    const platform::File& folder);

// The folder at `path`, opened by open_directory, which must be the very folder `expected`
// identifies (a folder moved away or swapped for another since: "Filesystem refused: {}" with
// ENOENT's description).
[[nodiscard]] Result<platform::File> open_same_directory(const Path& path,
                                                         const platform::FileIdentity& expected);

// Whether a folder lists at least one entry (one that cannot be read counts): "Filesystem
// refused: {}" when the folder cannot be opened.
[[nodiscard]] Result<bool> directory_has_entries(const Path& path);

// Removes one file (never a folder, never through a link): "Filesystem refused: {}" on failure.
[[nodiscard]] Status remove_file(const Path& path);

// Removes one empty folder (never a link, never through one): "Filesystem refused: {}" on
// failure, also for a folder that holds anything.
[[nodiscard]] Status remove_empty_directory(const Path& path);

// Turns the OS error of a platform call into "Filesystem refused: {}"; a success passes through
// unchanged. One template serves every kind of call (open, read, list, metadata, path, write).
template <class T>
[[nodiscard]] Result<T> filesystem_refused(Result<T> result) {
  if (!result) {
    return fail_wrapped(texts::kFilesystemRefused, result.error());
  }
  return result;
}

// The rule for every relative path that comes from outside ("Path length refused", "Path segment
// refused", "Reserved Windows path"). Never changes the text.
[[nodiscard]] Status check_entry_path(std::string_view path);

// True when the last byte is a space or a full stop; false for the empty text.
[[nodiscard]] bool ends_with_space_or_dot(std::string_view text);

}  // namespace tarnwhistle::safe_fs
