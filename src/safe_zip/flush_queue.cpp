// Batches of finished files, each made durable by one file-system flush and then checked file by
// file.
#include "safe_zip/flush_queue.h"

#include <algorithm>

namespace tarnwhistle::safe_zip {

FlushQueue::FlushQueue(std::size_t max_open, const platform::File& file_system)
    : max_open_(std::max<std::size_t>(max_open, 1)), file_system_(file_system) {
  open_.reserve(max_open_);
}

void FlushQueue::push(std::size_t index, platform::File file) {
  open_.emplace_back(index, std::move(file));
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
  const Status flushed = file_system_.sync_file_system();
  if (!flushed && !file_system_failure_) {
    file_system_failure_ = wrap_text("Filesystem refused: {}", flushed.error());
  }
  // After the flush this writes nothing more; it reports the file's own write-back error.
  for (auto& [index, file] : open_) {
    keep_first_failure(index, file.wait_written());
    file.close();
  }
  open_.clear();
}

void FlushQueue::keep_first_failure(std::size_t index, const Status& result) {
  if (!result && (!failure_ || index < failure_->first)) {
    failure_.emplace(index, wrap_text("Filesystem refused: {}", result.error()));
  }
}

}  // namespace tarnwhistle::safe_zip
