// Folder creation, file removal, write-through moves and free space over POSIX calls.
#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "common/fault_point.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kPrivateFolderMode = 0700;

// The folder holding `path`, opened without following a link, and the final name.
Result<posix::ParentFolder> parent_of(const std::filesystem::path& path) {
  auto parent = posix::open_parent(path);
  if (!parent) {
    return fail_errno(parent.error());
  }
  return std::move(*parent);
}

enum class MakeOutcome { kMade, kExists, kParentMissing };

// One mkdirat in the folder opened without links. An existing folder counts as made; an existing
// entry of another kind is EEXIST.
Result<MakeOutcome> make_one_directory(const std::filesystem::path& path, mode_t mode) {
  const auto parent = posix::open_parent(path);
  if (parent && ::mkdirat(parent->folder.native_handle(), parent->name.c_str(), mode) == 0) {
    return MakeOutcome::kMade;
  }
  const int error = parent ? errno : parent.error();
  if (error == ENOENT) {
    return MakeOutcome::kParentMissing;
  }
  if (error == EEXIST && parent) {
    struct stat info {};
    if (::fstatat(parent->folder.native_handle(), parent->name.c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
      return MakeOutcome::kExists;
    }
  }
  return fail_errno(error);
}

// The move's durability: the folders that gained or lost a name are flushed.
Status sync_folders(const posix::ParentFolder& from, const posix::ParentFolder& to) {
  // A test flavour fails this flush as a failing disk does, after the rename has been done.
  if (fault_point_fails("move.folder_flush")) {
    return fail_errno(EIO);
  }
  TW_TRY(posix::sync_entry(to.folder.native_handle(), "."));
  if (from.folder_path != to.folder_path) {
    TW_TRY(posix::sync_entry(from.folder.native_handle(), "."));
  }
  return {};
}

// Whether the caller has just flushed the moved file itself.
enum class MovedFile { kUnflushed, kFlushed };

// The moved file's own flush, unless its caller has just made it.
Status sync_moved_file(const posix::ParentFolder& source, MovedFile moved) {
  if (moved == MovedFile::kFlushed) {
    return {};
  }
  return posix::sync_entry(source.folder.native_handle(), source.name);
}

// unlinkat of `path` in its folder, opened without following a link: a file (flags 0) or an
// empty folder (AT_REMOVEDIR).
Status unlink_in_parent(const std::filesystem::path& path, int flags) {
  TW_TRY(posix::check_no_nul(path));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder parent, parent_of(path));
  if (::unlinkat(parent.folder.native_handle(), parent.name.c_str(), flags) != 0) {
    return fail_errno(errno);
  }
  return {};
}

// Whether the two names are one regular file (one volume, one index) and not one name twice:
// what a move leaves when a kill ends it between its link and its unlink (rename_without_flag).
// The next move of that file only has the old name left to remove.
bool one_file(const posix::ParentFolder& first, const posix::ParentFolder& second) {
  struct stat first_info {};
  struct stat second_info {};
  if (::fstatat(first.folder.native_handle(), first.name.c_str(), &first_info,
                AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(second.folder.native_handle(), second.name.c_str(), &second_info,
                AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(first_info.st_mode) || first_info.st_dev != second_info.st_dev ||
      first_info.st_ino != second_info.st_ino) {
    return false;
  }
  struct stat first_folder {};
  struct stat second_folder {};
  if (::fstat(first.folder.native_handle(), &first_folder) != 0 ||
      ::fstat(second.folder.native_handle(), &second_folder) != 0) {
    return false;
  }
  const bool same_folder =
      first_folder.st_dev == second_folder.st_dev && first_folder.st_ino == second_folder.st_ino;
  return !same_folder || first.name != second.name;
}

// Finishes a move whose destination already is the moved file (one_file): the old name goes.
int remove_old_name(const posix::ParentFolder& source) {
  return ::unlinkat(source.folder.native_handle(), source.name.c_str(), 0);
}

}  // namespace

Status create_directories(const std::filesystem::path& path, FolderAccess access) {
  TW_TRY(posix::check_no_nul(path));
  const mode_t mode = access == FolderAccess::kShared ? kFolderMode : kPrivateFolderMode;
  // Walk up to the first folder that exists, then create the missing ones top-down; each step
  // opens its folder afresh without links, so a link swapped in meanwhile stops the walk.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path current = path;
  for (;;) {
    TW_ASSIGN_OR_RETURN(const MakeOutcome outcome, make_one_directory(current, mode));
    if (outcome != MakeOutcome::kParentMissing) {
      break;
    }
    missing.push_back(current);
    std::filesystem::path parent = current.parent_path();
    if (parent == current || parent.empty()) {
      return fail_errno(ENOENT);
    }
    current = std::move(parent);
  }
  // `current` exists now; `missing` holds the rest, deepest first, so make them from its end.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    TW_ASSIGN_OR_RETURN(const MakeOutcome outcome, make_one_directory(*it, mode));
    if (outcome == MakeOutcome::kParentMissing) {
      // A parent made a moment ago was removed by someone else.
      return fail_errno(ENOENT);
    }
  }
  switch (access) {
    // Whatever its modes, a folder that another user put where the launcher keeps its files is
    // not the launcher's.
    case FolderAccess::kShared:
      return keep_folder_private(path, OpenFolder::kLeave);
    // Made 0700 just now, or there before: either way it is judged and kept private by what is
    // at the path now.
    case FolderAccess::kPrivate:
      return keep_folder_private(path, OpenFolder::kNarrow);
    case FolderAccess::kPrivateUnlessWritable:
      return keep_folder_private(path, OpenFolder::kNarrowUnlessWritable);
  }
  return {};
}

Status keep_folder_private(const std::filesystem::path& path, OpenFolder open) {
  TW_TRY(posix::check_no_nul(path));
  // O_PATH first: the owner of a folder that the user may not read is still judged.
  const File located(posix::open_without_links(
      path, O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!located.valid()) {
    return fail_errno(errno);
  }
  TW_TRY(posix::keep_private(located, S_IFDIR, posix::OpenPermissions::kLeave));
  if (open == OpenFolder::kLeave) {
    return {};
  }
  // fchmod needs a descriptor opened for access; "." of the located folder is that folder,
  // whatever has happened at its path since.
  const File folder(posix::retry_eintr([&] {
    return ::openat(located.native_handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
  if (!folder.valid()) {
    return fail_errno(errno);
  }
  return posix::keep_private(folder, S_IFDIR,
                             open == OpenFolder::kNarrow
                                 ? posix::OpenPermissions::kNarrow
                                 : posix::OpenPermissions::kNarrowUnlessWritable);
}

Status remove_file(const std::filesystem::path& path) { return unlink_in_parent(path, 0); }

Status remove_empty_directory(const std::filesystem::path& path) {
  return unlink_in_parent(path, AT_REMOVEDIR);
}

namespace {

// The move of a file system without RENAME_NOREPLACE (renameat2 answers EINVAL: FUSE ones such as
// ntfs-3g), with the same promise from calls that every such file system has. A file gains its
// new name as a hard link, which fails on any existing entry, then loses the old one: a kill in
// between leaves both names, and the next move of that file finishes it (one_file). A folder is
// renamed once its new name is found free, in one call: a plain rename replaces a folder only
// while it is empty and fails on any other entry, so at most an empty folder made in that instant
// is replaced and nothing is lost (the game root's moves run under its operation lock besides).
// A folder made at the new name first, as an earlier build did, stayed there empty when a kill
// came before the rename, and every reader of that name refused it.
int rename_without_flag(const posix::ParentFolder& source,
                        const posix::ParentFolder& destination) {
  const int from = source.folder.native_handle();
  const int to = destination.folder.native_handle();
  struct stat info {};
  if (::fstatat(from, source.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return -1;
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::linkat(from, source.name.c_str(), to, destination.name.c_str(), 0) != 0) {
      return -1;
    }
    // A test flavour ends the process here, with both names on the file.
    fault_point("move.flagless_file");
    return ::unlinkat(from, source.name.c_str(), 0);
  }
  struct stat existing {};
  if (::fstatat(to, destination.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) {
    return -1;
  }
  // A test flavour ends the process here, between the folder move's two calls.
  fault_point("move.flagless_folder");
  return ::renameat(from, source.name.c_str(), to, destination.name.c_str());
}

Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                              MovedFile moved) {
  TW_TRY(posix::check_no_nul(from));
  TW_TRY(posix::check_no_nul(to));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder source, parent_of(from));
  TW_TRY(sync_moved_file(source, moved));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder destination, parent_of(to));
  if (one_file(source, destination)) {
    if (remove_old_name(source) != 0) {
      return fail_errno(errno);
    }
  } else if (::renameat2(source.folder.native_handle(), source.name.c_str(),
                         destination.folder.native_handle(), destination.name.c_str(),
                         RENAME_NOREPLACE) != 0 &&
             (errno != EINVAL || rename_without_flag(source, destination) != 0)) {
    return fail_errno(errno);
  }
  return sync_folders(source, destination);
}

// A replacing move up to its lock: both folders open without links, the moved file flushed
// (unless its caller did), and the destination open, or nothing when it does not exist.
struct ReplacePlan {
  posix::ParentFolder source;
  posix::ParentFolder destination;
  File held;
};

Result<ReplacePlan> plan_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to, MovedFile moved) {
  TW_TRY(posix::check_no_nul(from));
  TW_TRY(posix::check_no_nul(to));
  TW_ASSIGN_OR_RETURN(posix::ParentFolder source, parent_of(from));
  TW_TRY(sync_moved_file(source, moved));
  TW_ASSIGN_OR_RETURN(posix::ParentFolder destination, parent_of(to));
  File held(posix::open_for_sync(destination.folder.native_handle(), destination.name));
  if (!held.valid() && errno != ENOENT) {
    return fail_errno(errno);
  }
  return ReplacePlan{std::move(source), std::move(destination), std::move(held)};
}

ReplaceStatus move_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                             MovedFile moved) {
  const auto failed = [](std::string text) {
    return std::unexpected(ReplaceError{ReplaceFailure::kFailed, std::move(text)});
  };
  Result<ReplacePlan> plan = plan_replace(from, to, moved);
  if (!plan) {
    return failed(std::move(plan).error());
  }
  // Hold the destination exclusively across the rename, so a reader's shared lock stops the
  // move and no reader can lock the old file while it is being replaced.
  if (plan->held.valid() &&
      retry_eintr([&] { return ::flock(plan->held.native_handle(), LOCK_EX | LOCK_NB); }) != 0) {
    // Only this answer is another handle's hold; nothing has moved yet.
    const int error = errno;
    return std::unexpected(ReplaceError{
        error == EWOULDBLOCK ? ReplaceFailure::kDestinationHeld : ReplaceFailure::kFailed,
        os_error_description(error)});
  }
  // A rename onto another name of the same file succeeds and changes nothing: the old name would
  // stay for good.
  const bool done = one_file(plan->source, plan->destination)
                         ? remove_old_name(plan->source) == 0
                         : ::renameat(plan->source.folder.native_handle(),
                                      plan->source.name.c_str(),
                                      plan->destination.folder.native_handle(),
                                      plan->destination.name.c_str()) == 0;
  if (!done) {
    return failed(os_error_description(errno));
  }
  if (Status flushed = sync_folders(plan->source, plan->destination); !flushed) {
    return failed(std::move(flushed).error());
  }
  return {};
}

// The text of a replacing move's failure, whatever its cause.
Status without_cause(ReplaceStatus replaced) {
  if (!replaced) {
    return fail(replaced.error().text);
  }
  return {};
}

}  // namespace

Result<bool> same_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  TW_TRY(posix::check_no_nul(from));
  TW_TRY(posix::check_no_nul(to));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder source, parent_of(from));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder destination, parent_of(to));
  return one_file(source, destination);
}

Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return move_without_replacing(from, to, MovedFile::kUnflushed);
}

Status move_flushed_no_replace(const std::filesystem::path& from,
                               const std::filesystem::path& to) {
  return move_without_replacing(from, to, MovedFile::kFlushed);
}

Status move_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return without_cause(move_replacing(from, to, MovedFile::kUnflushed));
}

ReplaceStatus try_move_replace(const std::filesystem::path& from,
                               const std::filesystem::path& to) {
  return move_replacing(from, to, MovedFile::kUnflushed);
}

ReplaceStatus try_move_flushed_replace(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  return move_replacing(from, to, MovedFile::kFlushed);
}

Status replace_with_backup(const std::filesystem::path& replaced,
                           const std::filesystem::path& replacement,
                           const std::filesystem::path& backup) {
  TW_TRY(posix::check_no_nul(replaced));
  TW_TRY(posix::check_no_nul(replacement));
  TW_TRY(posix::check_no_nul(backup));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder old_file, parent_of(replaced));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder new_file, parent_of(replacement));
  TW_ASSIGN_OR_RETURN(const posix::ParentFolder kept, parent_of(backup));
  struct stat replacement_info {};
  if (::fstatat(new_file.folder.native_handle(), new_file.name.c_str(), &replacement_info,
                AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_errno(errno);  // a missing replacement fails before anything changes
  }
  const auto link_backup = [&] {
    return ::linkat(old_file.folder.native_handle(), old_file.name.c_str(),
                    kept.folder.native_handle(), kept.name.c_str(), 0);
  };
  if (link_backup() != 0) {
    if (errno != EEXIST) {
      return fail_errno(errno);
    }
    struct stat old_info {};
    struct stat kept_info {};
    if (::fstatat(old_file.folder.native_handle(), old_file.name.c_str(), &old_info,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(kept.folder.native_handle(), kept.name.c_str(), &kept_info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      return fail_errno(errno);
    }
    const bool same = old_info.st_dev == kept_info.st_dev && old_info.st_ino == kept_info.st_ino;
    if (!same && (::unlinkat(kept.folder.native_handle(), kept.name.c_str(), 0) != 0 ||
                  link_backup() != 0)) {
      return fail_errno(errno);
    }
  }
  fault_point("update.after_backup_link");
  TW_TRY(posix::sync_entry(new_file.folder.native_handle(), new_file.name));
  if (::renameat(new_file.folder.native_handle(), new_file.name.c_str(),
                 old_file.folder.native_handle(), old_file.name.c_str()) != 0) {
    return fail_errno(errno);
  }
  fault_point("update.after_rename");
  TW_TRY(sync_folders(new_file, old_file));
  if (kept.folder_path != old_file.folder_path && kept.folder_path != new_file.folder_path) {
    TW_TRY(posix::sync_entry(kept.folder.native_handle(), "."));
  }
  return {};
}

Result<std::uint64_t> free_space(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  struct statvfs info {};
  if (retry_eintr([&] { return ::statvfs(path.c_str(), &info); }) != 0) {
    return fail_errno(errno);
  }
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t block_size = info.f_frsize;
  if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block_size;
}

}  // namespace tarnwhistle::platform
