// An owned operating-system file handle.
//
// Every handle is opened close-on-exec (not inheritable), so a started child process sees only
// what the process layer hands it on purpose. Errors are the launcher's one OS error description:
// the system's message for the code in the C locale, then " (os error N)". Callers wrap that text
// in their own fixed text ("Filesystem refused: {}"). EINTR is retried here and nowhere above.
//
// On Windows this holds a HANDLE; here it holds a file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::platform {

// What a directory entry or an open file is. Inspection never follows a link, so kSymlink is
// reported for the link itself. On Windows kSymlink stands for every name-surrogate reparse
// point (symbolic link, junction, mount point); POSIX has no other kind of reparse point.
enum class EntryKind {
  kRegular,
  kDirectory,
  kSymlink,
  // FIFO, socket, device: nothing the launcher reads or writes.
  kOther,
};

class File {
 public:
  File() = default;
  explicit File(int descriptor) : descriptor_(descriptor) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  [[nodiscard]] bool valid() const { return descriptor_ >= 0; }
  // The descriptor, still owned by this object.
  [[nodiscard]] int native_handle() const { return descriptor_; }
  // Gives up ownership without closing.
  [[nodiscard]] int release();
  // Closes the handle now (a close error is ignored: the descriptor is gone either way). Closing
  // releases the lock that the handle held.
  void close();

  // Reads up to buffer.size() bytes at the current position; 0 means end of file.
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer) const;
  // Reads up to buffer.size() bytes at `offset` without moving the position; 0 means end of file.
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) const;
  // Writes all bytes at the current position; a short write that cannot go on is an error.
  [[nodiscard]] Status write_all(std::string_view bytes) const;
  // Flushes the file's data and metadata to the disk (fsync; Windows: FlushFileBuffers).
  [[nodiscard]] Status sync() const;
  // Writes the file's changed bytes and waits until the disk has taken them, without a journal
  // commit or a flush of the disk's cache, so the file's size and blocks are not yet durable;
  // fails with a write-back error of this file seen since this handle was opened, whoever
  // started the write (Linux: sync_file_range with WAIT_BEFORE, WRITE and WAIT_AFTER; Windows:
  // FlushFileBuffers, which is the full flush).
  [[nodiscard]] Status wait_written() const;
  // Starts writing the file's changed bytes in [offset, offset + length) to the disk and returns
  // at once, so a later sync finds less to write; makes nothing durable (Linux: sync_file_range
  // with WRITE alone; Windows has no such call: succeeds without effect).
  [[nodiscard]] Status start_writing(std::uint64_t offset, std::uint64_t length) const;
  // Flushes the whole file system that holds the handle's entry: every file's bytes and
  // metadata, every folder, the disk's cache (Linux: syncfs, which reports a write-back error
  // of any file there since this handle was opened from kernel 5.8 on). Windows has no such call
  // for an unprivileged process; there it flushes only the entry, as sync does.
  [[nodiscard]] Status sync_file_system() const;
  // The size of the open file.
  [[nodiscard]] Result<std::uint64_t> size() const;
  // The kind of the open file itself (a handle never refers to a link).
  [[nodiscard]] Result<EntryKind> kind() const;
  // Sets the permission bits of the open file (executables 0755, other files 0644). Windows has
  // no such bits; there this succeeds without effect, as it does here on a file system whose
  // mount gives every file its mode (FAT, exFAT, NTFS, FUSE such as ntfs-3g).
  [[nodiscard]] Status set_mode(unsigned mode) const;
  // Cuts or extends the open file to `size` bytes (ftruncate; Windows: SetFileInformationByHandle
  // with FileEndOfFileInfo). The position does not move.
  [[nodiscard]] Status resize(std::uint64_t size) const;

 private:
  int descriptor_ = -1;
};

}  // namespace tarnwhistle::platform
