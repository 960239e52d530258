// Worker threads that flush and close finished files, each on its own.
#include "safe_zip/flush_queue.h"

#include <algorithm>
#include <system_error>

namespace tarnwhistle::safe_zip {

Status flush_to_disk(const platform::File& handle) { return handle.sync(); }

FlushQueue::FlushQueue(std::size_t workers, std::size_t max_waiting, FlushHandle flush)
    : flush_(std::move(flush)), max_waiting_(std::max<std::size_t>(max_waiting, 1)) {
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer workers only cost time; with none, push flushes in the owner's thread.
      break;
    }
  }
}

FlushQueue::~FlushQueue() {
  {
    std::unique_lock lock(mutex_);
    wait_idle(lock);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
}

void FlushQueue::push(std::size_t index, platform::File file) {
  if (workers_.empty()) {
    flush_and_close(index, std::move(file));
    return;
  }
  std::unique_lock lock(mutex_);
  if (waiting_.size() >= max_waiting_) {
    owner_waiting_ = true;
    work_done_.wait(lock, [this] { return waiting_.size() < max_waiting_; });
    owner_waiting_ = false;
  }
  waiting_.emplace_back(index, std::move(file));
  // Only a sleeping worker needs a wake-up; a busy one takes the file when it comes back.
  const bool wake = idle_workers_ > 0;
  lock.unlock();
  if (wake) {
    work_ready_.notify_one();
  }
}

Status FlushQueue::finish() {
  std::unique_lock lock(mutex_);
  wait_idle(lock);
  if (failure_) {
    return fail(failure_->second);
  }
  return {};
}

void FlushQueue::wait_idle(std::unique_lock<std::mutex>& lock) {
  owner_waiting_ = true;
  work_done_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
  owner_waiting_ = false;
}

void FlushQueue::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (waiting_.empty()) {
      if (stopping_) {
        return;
      }
      ++idle_workers_;
      work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      --idle_workers_;
      continue;
    }
    auto [index, file] = std::move(waiting_.front());
    waiting_.pop_front();
    ++busy_;
    const bool room = owner_waiting_;
    lock.unlock();
    if (room) {
      work_done_.notify_one();
    }
    flush_and_close(index, std::move(file));
    lock.lock();
    --busy_;
    // The owner may be waiting for the end of all work.
    if (owner_waiting_ && waiting_.empty() && busy_ == 0) {
      work_done_.notify_one();
    }
  }
}

void FlushQueue::flush_and_close(std::size_t index, platform::File file) {
  const Status flushed = flush_(file);
  file.close();
  if (flushed) {
    return;
  }
  const std::lock_guard lock(mutex_);
  if (!failure_ || index < failure_->first) {
    failure_.emplace(index, wrap_text("Filesystem refused: {}", flushed.error()));
  }
  failed_.store(true, std::memory_order_relaxed);
}

}  // namespace tarnwhistle::safe_zip
