// The one rule on POSIX for an entry that only the user may use: the folders and lock file of a
// named mutex, every lock file that open_file opens with OpenMode::kLock, and the folders the
// launcher keeps its files and the game in (keep_folder_private). In a folder that
// other users can reach, a lock file they can open is a lock they can hold for as long as they
// like (flock needs only a read-only descriptor), and a folder or file they own is one they can
// plant or swap. The rule is POSIX's alone: on Windows these entries lie in the user's profile,
// whose inherited access list admits only the user. Nothing outside src/platform/posix includes
// this.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::platform::posix {

// What becomes of an entry of the user's own that grants group or others some permission.
enum class OpenPermissions {
  // Refused: no build of ours ever made such an entry so.
  kRefuse,
  // Narrowed to the owner's permissions first: earlier builds created their lock files 0644.
  kNarrow,
  // Left as they are; only the owner is judged (a folder of the user's that is not ours yet).
  kLeave,
  // Narrowed as kNarrow, unless group or others may write the entry: it is left as it is for the
  // caller's own rule to refuse (the bootstrap folder's).
  kNarrowUnlessWritable,
};

// Whether the file system holding the open entry shows owners and modes that its mount options
// give rather than its own (FAT, exFAT, NTFS, FUSE such as ntfs-3g): there every entry shows the
// mount's owner and mode, and chmod is ignored or refused, so nothing can be judged or narrowed.
// Judged by the file system's kind (fstatfs), never by the modes shown. A failed fstatfs counts
// as a file system with owners of its own, so the rule is applied.
[[nodiscard]] bool owners_from_mount(const File& entry);

// The table behind owners_from_mount: whether a file system of this kind (statfs f_type) takes
// its owners and modes from its mount.
[[nodiscard]] bool owners_from_mount_kind(std::int64_t kind);

// Judges the open entry itself (fstat of the descriptor; a narrowing is fchmod of the same
// descriptor, never a path), so the entry judged is the entry used. The entry must be of `kind`
// (S_IFDIR, S_IFREG; 0 for any kind, when the caller judges the kind itself), belong to the
// effective user, and grant group and others nothing. Otherwise kNotPrivateText; a failed fstat
// or fchmod gives its OS error description. A descriptor another user opened before a narrowing
// stays open: the narrowing only keeps new opens out. On a file system whose owners come from
// its mount (owners_from_mount) any entry of the right kind is accepted as it is.
[[nodiscard]] Status keep_private(const File& entry, mode_t kind, OpenPermissions open);

}  // namespace tarnwhistle::platform::posix
