// Takes the extraction's finished files, and then its folders, to stable storage one by one on a
// few worker threads, while the owner writes the next entries.
//
// Each handle is flushed on its own, so the extraction waits only for its own files. (A flush of
// the whole file system, one call for many files, also waits for every other process's unwritten
// data on that disk, and a busy disk then made the extraction wait for others' gigabytes.) One
// flush alone waits a few milliseconds for the disk; flushes that wait at the same time share the
// disk's work (cache flushes, metadata blocks), so several run at once. The owner starts each
// file's write-back as soon as its bytes are written, so a flush mostly waits for writes already
// on their way.
//
// The owner still learns every failure before it reports anything: `finish` waits for every
// handed file and gives the failure of the lowest index, which is the failure that flushing each
// file in turn would have reported.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_zip {

// Takes one open file or folder to stable storage; the OS error description on failure.
using FlushHandle = std::function<Status(const platform::File&)>;

// platform::File::sync: the handle's data and metadata on the disk.
[[nodiscard]] Status flush_to_disk(const platform::File& handle);

class FlushQueue {
 public:
  // `workers` threads flush with `flush` (with none, or when no thread can be started, `push`
  // flushes in the owner's thread); `push` waits while `max_waiting` (at least one) handed files
  // wait for a worker, so at most `workers` + `max_waiting` handed files are open at once.
  FlushQueue(std::size_t workers, std::size_t max_waiting, FlushHandle flush);
  // Waits for every handed file, as `finish` does.
  ~FlushQueue();
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // Hands over `index`'s complete file or folder; it is flushed ("Filesystem refused: {}" on
  // failure) and closed.
  void push(std::size_t index, platform::File file);
  // True once some flush has failed; the owner then stops early and calls `finish`.
  [[nodiscard]] bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Waits until every handed file is flushed and closed; gives the failure with the lowest
  // index, or success. The queue takes more files afterwards.
  [[nodiscard]] Status finish();

 private:
  void work();
  void flush_and_close(std::size_t index, platform::File file);
  // Waits until every handed file is done; the lock is held.
  void wait_idle(std::unique_lock<std::mutex>& lock);

  FlushHandle flush_;
  std::size_t max_waiting_;
  std::mutex mutex_;
  // Workers wait here for files; the owner for room or for the end of the work.
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<std::pair<std::size_t, platform::File>> waiting_;
  std::size_t busy_ = 0;
  std::size_t idle_workers_ = 0;
  bool owner_waiting_ = false;
  bool stopping_ = false;
  std::optional<std::pair<std::size_t, std::string>> failure_;
  std::atomic<bool> failed_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tarnwhistle::safe_zip
