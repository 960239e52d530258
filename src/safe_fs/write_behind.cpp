// Write-back of each finished stretch of a file being written.
#include "safe_fs/write_behind.h"

#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

Status WriteBehind::appended(std::uint64_t count) {
  written_ += count;
  const std::uint64_t finished = written_ / kStretchBytes * kStretchBytes;
  if (finished == handed_) {
    return {};
  }
  TW_TRY(filesystem_refused(file_.start_writing(handed_, finished - handed_)));
  handed_ = finished;
  return {};
}

}  // namespace tarnwhistle::safe_fs
