// Takes the extraction's finished files to stable storage in batches, so that many small files
// share one flush instead of paying one each.
//
// Flushing each new file on its own costs a journal commit and a flush of the disk's cache per
// file, which dominated the extraction of many small files. Here handed files stay open until
// `max_open` of them are waiting or the owner calls `finish`; then one flush of the file system
// that holds them writes all their bytes together and commits their sizes, blocks and folder
// entries in one journal commit and one cache flush. Each file of the batch is then checked and
// closed. (Starting each file's write-back as it is handed was measured too: on a virtual disk
// every such start is a request of its own, and the file-system flush submits them together.)
//
// Why that is as safe as a flush of each file: the file-system flush writes and commits every
// file and folder there and flushes the disk's cache, so when it succeeds every byte handed here
// is on stable storage. A file's write-back error is kept by the kernel for every handle that was
// open on it when the error arose, so the check on the file's own handle after the flush reports
// the error against that file, however the write was started; and the file-system flush itself
// fails (Linux 5.8 and later) for an error of any file there since the file system's handle was
// opened. The owner still learns every failure before it reports anything: `finish` gives the
// failure of the lowest entry index, which is the failure that flushing each file in turn would
// have reported, and only without one the file-system flush's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_zip {

class FlushQueue {
 public:
  // Keeps at most `max_open` (at least one) handed files open. `file_system` is a handle on the
  // file system that holds the files, opened before the first of them was written; it must
  // outlive the queue.
  FlushQueue(std::size_t max_open, const platform::File& file_system);
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // Hands over entry `index`'s complete file; a failure of the file ("Filesystem refused: {}")
  // is kept for `finish`. Flushes the batch when it is full.
  void push(std::size_t index, platform::File file);
  // True once some file has failed; the owner then stops early and calls `finish`.
  [[nodiscard]] bool failed() const { return failure_.has_value(); }
  // Flushes the last batch, then gives the failure with the lowest index; else, when the files
  // must be `durable`, the first failure of a file-system flush; else success. The owner asks
  // for no durability after a failed extraction, whose folder is never installed, yet an
  // earlier file's failure is still reported first.
  [[nodiscard]] Status finish(bool durable);

 private:
  // One file-system flush, then each open file checked and closed.
  void flush_batch();
  // Keeps the failure with the lowest index.
  void keep_first_failure(std::size_t index, const Status& result);

  std::size_t max_open_;
  const platform::File& file_system_;
  std::vector<std::pair<std::size_t, platform::File>> open_;
  std::optional<std::pair<std::size_t, std::string>> failure_;
  std::optional<std::string> file_system_failure_;
};

}  // namespace tarnwhistle::safe_zip
