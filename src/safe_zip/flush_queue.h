// Flushes finished files to disk on a few worker threads while the extraction goes on with the
// next entries.
//
// A flush of a new file costs a journal commit of its own; done one after another, those commits
// dominate the extraction of many small files. Flushes that wait together share commits, so a
// few run at once. The owner still learns every failure before it reports anything: `finish`
// waits for every handed file and gives the first failure in entry order, which is the failure
// that flushing each file in turn would have reported.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_zip {

class FlushQueue {
 public:
  // `workers` threads; `push` waits while `max_waiting` files wait for a worker.
  FlushQueue(std::size_t workers, std::size_t max_waiting);
  // Waits for every handed file, like `finish`.
  ~FlushQueue();
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // Hands over entry `index`'s complete file; it is flushed ("Filesystem refused: {}" on
  // failure) and closed by a worker.
  void push(std::size_t index, platform::File file);
  // True once some flush has failed; the owner then stops early and calls `finish`.
  [[nodiscard]] bool failed();
  // Waits until every handed file is flushed and closed; the failure with the lowest index, or
  // success.
  [[nodiscard]] Status finish();

 private:
  void work();
  // Keeps the failure with the lowest index; the mutex is held.
  void keep_first_failure(std::size_t index, const Status& flushed);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, platform::File>> waiting_;
  std::size_t busy_ = 0;
  std::size_t max_waiting_;
  bool stopping_ = false;
  std::optional<std::pair<std::size_t, std::string>> failure_;
  std::vector<std::thread> workers_;
};

}  // namespace tarnwhistle::safe_zip
