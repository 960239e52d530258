// Worker threads that flush and close finished files.
#include "safe_zip/flush_queue.h"

#include <system_error>

namespace tarnwhistle::safe_zip {

FlushQueue::FlushQueue(std::size_t workers, std::size_t max_waiting) : max_waiting_(max_waiting) {
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer workers only cost time; with none, push flushes in the caller's thread.
      break;
    }
  }
}

FlushQueue::~FlushQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
}

void FlushQueue::push(std::size_t index, platform::File file) {
  if (workers_.empty()) {
    const Status flushed = file.sync();
    file.close();
    const std::lock_guard lock(mutex_);
    keep_first_failure(index, flushed);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < max_waiting_; });
  waiting_.emplace_back(index, std::move(file));
  lock.unlock();
  changed_.notify_all();
}

bool FlushQueue::failed() {
  const std::lock_guard lock(mutex_);
  return failure_.has_value();
}

Status FlushQueue::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
  if (failure_) {
    return fail(failure_->second);
  }
  return {};
}

void FlushQueue::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Pending files are flushed even when stopping: the destructor waits for all of them.
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) {
      return;
    }
    auto [index, file] = std::move(waiting_.front());
    waiting_.pop_front();
    ++busy_;
    lock.unlock();
    changed_.notify_all();
    const Status flushed = file.sync();
    file.close();
    lock.lock();
    --busy_;
    keep_first_failure(index, flushed);
    changed_.notify_all();
  }
}

void FlushQueue::keep_first_failure(std::size_t index, const Status& flushed) {
  if (!flushed && (!failure_ || index < failure_->first)) {
    failure_.emplace(index, wrap_text("Filesystem refused: {}", flushed.error()));
  }
}

}  // namespace tarnwhistle::safe_zip
