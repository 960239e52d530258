// Takes the extraction's finished files to stable storage in batches, so that many small files
// share one flush instead of paying one each, unless another writer's data would make that
// shared flush the slower way.
//
// Flushing each new file on its own costs a journal commit and a flush of the disk's cache per
// file, which dominated the extraction of many small files. Here handed files stay open until
// `max_open` of them are waiting or the owner calls `finish`; then one flush of the file system
// that holds them writes all their bytes together and commits their sizes, blocks and folder
// entries in one journal commit and one cache flush. Each file of the batch is then checked and
// closed. (Starting each file's write-back as it is handed was measured too: on a virtual disk
// every such start is a request of its own, and the file-system flush submits them together.)
//
// But the file-system flush also writes every other process's unwritten data there, and waits
// for it: behind a download or a copy that keeps hundreds of MiB unwritten it takes several
// times as long as the extraction itself. So when a batch is due the queue asks how much
// unwritten data the system holds beyond the batch's own; when that exceeds what flushing the
// batch's files each on their own costs (many at once, on a few threads), the files are flushed
// that way, each by its own handle, and the others' data is left to them. The figure only picks
// the cheaper way (it counts every file system, so it may overstate); both ways leave every
// handed file on stable storage, so a wrong or missing figure costs time, never safety.
//
// Why the shared flush is as safe as a flush of each file: the file-system flush writes and
// commits every file and folder there and flushes the disk's cache, so when it succeeds every
// byte handed here is on stable storage. A file's write-back error is kept by the kernel for
// every handle that was open on it when the error arose, so the check on the file's own handle
// after the flush reports the error against that file, however the write was started; and the
// file-system flush itself fails (Linux 5.8 and later) for an error of any file there since the
// file system's handle was opened. The owner still learns every failure before it reports
// anything: `finish` gives the failure of the lowest entry index, which is the failure that
// flushing each file in turn would have reported, and only without one the file-system flush's
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_zip {

// What the queue asks of the system beyond the file-system flush, given by the owner so that
// tests can count and fail the flushes and set the figure.
struct FlushCalls {
  // Takes one file to stable storage through its own handle (File::sync); the OS error
  // description on failure. Called on several threads at once, for different files.
  std::function<Status(const platform::File&)> flush_file;
  // The system's unwritten bytes (platform::unwritten_data_bytes); a failure counts as none.
  std::function<Result<std::uint64_t>()> unwritten_data_bytes;
};

// The real calls.
[[nodiscard]] FlushCalls system_flush_calls();

// Others' unwritten bytes per file of a batch above which the batch's files are flushed each on
// its own: the file-system flush would spend longer writing others' data than that costs.
// Measured on this project's virtual disk with archives of 1,024 and 4,096 files of 4 KiB: the
// file-system flush costs 0.7 ms more per MiB that others left unwritten, flushing a batch of 512
// files each on its own costs 25-35 ms more than the shared flush of an idle disk, so the ways
// cross near 42 MiB a batch, 84 KiB a file.
inline constexpr std::uint64_t kOthersBytesPerFile = 80 * 1024;

class FlushQueue {
 public:
  // Keeps at most `max_open` (at least one) handed files open. `file_system` is a handle on the
  // file system that holds the files, opened before the first of them was written; it must
  // outlive the queue.
  FlushQueue(std::size_t max_open, const platform::File& file_system, FlushCalls calls);
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // Hands over entry `index`'s complete file of `bytes` bytes; a failure of the file
  // ("Filesystem refused: {}") is kept for `finish`. Flushes the batch when it is full.
  void push(std::size_t index, platform::File file, std::uint64_t bytes);
  // True once some file has failed; the owner then stops early and calls `finish`.
  [[nodiscard]] bool failed() const { return failure_.has_value(); }
  // Flushes the last batch, then gives the failure with the lowest index; else, when the files
  // must be `durable`, the first failure of a file-system flush; else success. The owner asks
  // for no durability after a failed extraction, whose folder is never installed, yet an
  // earlier file's failure is still reported first.
  [[nodiscard]] Status finish(bool durable);

 private:
  // The cheaper way for the open files, then each file checked or flushed, and closed.
  void flush_batch();
  // Whether others' unwritten data would make the file-system flush cost more than flushing
  // each open file on its own.
  [[nodiscard]] bool others_unwritten_data_outweighs() const;
  // One file-system flush, then each open file's own write-back checked.
  void flush_together();
  // Each open file flushed by its own handle, on a few threads.
  void flush_each();
  // Keeps the failure with the lowest index.
  void keep_first_failure(std::size_t index, const Status& result);

  std::size_t max_open_;
  const platform::File& file_system_;
  FlushCalls calls_;
  std::vector<std::pair<std::size_t, platform::File>> open_;
  // What the open files hold in memory, in whole pages.
  std::uint64_t open_bytes_ = 0;
  std::optional<std::pair<std::size_t, std::string>> failure_;
  std::optional<std::string> file_system_failure_;
};

}  // namespace tarnwhistle::safe_zip
