// Opening files with the three sharing modes the launcher knows, and nothing else.
//
// Windows enforces sharing in CreateFileW's share mode: an open that conflicts fails with a
// sharing violation. POSIX has no share modes, so here every open takes a non-blocking flock on
// the new open file description: readers LOCK_SH, writers of new files and lock files LOCK_EX.
// A conflicting open fails at once with EWOULDBLOCK ("Resource temporarily unavailable (os error
// 11)"). Unlike Windows, a process that opens without flock (not through this layer) is not
// stopped; every launcher open goes through here. The lock belongs to the open file description,
// so it is shared with a child that inherits the descriptor and dies with the last copy.
//
// No open follows a symbolic link anywhere in the path: openat2 with RESOLVE_NO_SYMLINKS where
// the kernel has it, otherwise O_NOFOLLOW for the final entry (an ancestor link is then caught
// only by the caller's inspection). A link gives ELOOP. Opens never block on a FIFO (O_NONBLOCK
// during the open, cleared afterwards). Every handle is close-on-exec.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace tarnwhistle::platform {

enum class OpenMode {
  // An existing entry, read access; others may read it too, but no one can lock it exclusively,
  // create it, or replace it with move_replace while this handle is open.
  // Windows: GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING. POSIX: O_RDONLY + LOCK_SH.
  // The entry may be any kind (a directory opens on POSIX but not on Windows): callers check
  // File::kind().
  kReadShared,
  // A new empty file, write access, sharing nothing; fails with EEXIST for any existing entry,
  // a link included. Windows: GENERIC_WRITE, no sharing, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT.
  // POSIX: an unnamed O_TMPFILE file in the folder, mode 0644, locked LOCK_EX, then linked under
  // its name without replacing, so no opener ever finds it unlocked, as on Windows. Where the
  // file system has no unnamed files: O_WRONLY|O_CREAT|O_EXCL + LOCK_EX, where another opener
  // can briefly see the new file before its lock.
  kCreateNew,
  // Opened, or created empty when missing, read and write access, sharing nothing; the handle is
  // the lock. Windows: GENERIC_READ|GENERIC_WRITE, no sharing, OPEN_ALWAYS; the launcher's
  // folders lie in the user's profile, whose access list keeps other users out.
  // POSIX: O_RDWR|O_CREAT, mode 0600, + LOCK_EX. flock needs only a read-only descriptor, so a
  // lock file that others may open is one they can hold: before the lock is taken, a file of
  // another user is refused (kNotPrivateText) and one of the user's own that grants group or
  // others anything (earlier builds made them 0644) is narrowed to the owner's permissions
  // through the new descriptor. A descriptor another user opened before that narrowing keeps
  // its hold until it is closed; no new one can be opened.
  kLock,
};

[[nodiscard]] Result<File> open_file(const std::filesystem::path& path, OpenMode mode);

// Fails with kNotPrivateText unless the open file belongs to the effective user, as every file
// the launcher and the game client write does. A folder of the launcher's that was open to
// others (one the user made 0777, say) may hold a file they put there in place of the user's;
// such a file is never read. Where the mount gives every entry its owner (FAT, exFAT, NTFS,
// FUSE such as ntfs-3g) the file is accepted. Windows: nothing to judge; the launcher's folders
// lie in the user's profile, whose access list keeps other users out.
[[nodiscard]] Status check_own_file(const File& file);

}  // namespace tarnwhistle::platform
