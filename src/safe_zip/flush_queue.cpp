// Batches of finished files, each made durable by one file-system flush and then checked file by
// file, or, while others' unwritten data would hold that flush up, by flushing each file.
#include "safe_zip/flush_queue.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/unwritten_data.h"

namespace tarnwhistle::safe_zip {
namespace {

// The unit in which written data waits in memory.
constexpr std::uint64_t kPageBytes = 4096;
// Flushes waiting at once, the owner's thread among them: 16 flushed 512 files in 25-30 ms
// where 8 took 40-55 ms and 32 took 23-28 ms; few enough to start for each batch.
constexpr std::size_t kFlushThreads = 16;

}  // namespace

FlushCalls system_flush_calls() {
  return {.flush_file = [](const platform::File& file) { return file.sync(); },
          .unwritten_data_bytes = platform::unwritten_data_bytes};
}

FlushQueue::FlushQueue(std::size_t max_open, const platform::File& file_system, FlushCalls calls)
    : max_open_(std::max<std::size_t>(max_open, 1)),
      file_system_(file_system),
      calls_(std::move(calls)) {
  open_.reserve(max_open_);
}

void FlushQueue::push(std::size_t index, platform::File file, std::uint64_t bytes) {
  open_.emplace_back(index, std::move(file));
  open_bytes_ += (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  if (open_.size() >= max_open_) {
    flush_batch();
  }
}

Status FlushQueue::finish(bool durable) {
  flush_batch();
  if (failure_) {
    return fail(failure_->second);
  }
  if (durable && file_system_failure_) {
    return fail(*file_system_failure_);
  }
  return {};
}

void FlushQueue::flush_batch() {
  if (open_.empty()) {
    return;
  }
  if (others_unwritten_data_outweighs()) {
    flush_each();
  } else {
    flush_together();
  }
  open_.clear();
  open_bytes_ = 0;
}

bool FlushQueue::others_unwritten_data_outweighs() const {
  const Result<std::uint64_t> unwritten = calls_.unwritten_data_bytes();
  // Without the figure, the way that is cheaper on an idle disk.
  if (!unwritten) {
    return false;
  }
  const std::uint64_t others = *unwritten - std::min(*unwritten, open_bytes_);
  return others > kOthersBytesPerFile * open_.size();
}

void FlushQueue::flush_together() {
  const Status flushed = file_system_.sync_file_system();
  if (!flushed && !file_system_failure_) {
    file_system_failure_ = wrap_text("Filesystem refused: {}", flushed.error());
  }
  // After the flush this writes nothing more; it reports the file's own write-back error.
  for (auto& [index, file] : open_) {
    keep_first_failure(index, file.wait_written());
    file.close();
  }
}

void FlushQueue::flush_each() {
  std::vector<Status> results(open_.size());
  std::atomic<std::size_t> next = 0;
  const auto flush_next_files = [&] {
    for (std::size_t i = next++; i < open_.size(); i = next++) {
      results[i] = calls_.flush_file(open_[i].second);
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t wanted = std::min(kFlushThreads, open_.size()) - 1;
    helpers.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        helpers.emplace_back(flush_next_files);
      } catch (const std::system_error&) {
        // Fewer helpers only cost time: the owner's thread flushes whatever is left.
        break;
      }
    }
    flush_next_files();
  }  // Every helper has ended here.
  for (std::size_t i = 0; i < open_.size(); ++i) {
    keep_first_failure(open_[i].first, results[i]);
    open_[i].second.close();
  }
}

void FlushQueue::keep_first_failure(std::size_t index, const Status& result) {
  if (!result && (!failure_ || index < failure_->first)) {
    failure_.emplace(index, wrap_text("Filesystem refused: {}", result.error()));
  }
}

}  // namespace tarnwhistle::safe_zip
