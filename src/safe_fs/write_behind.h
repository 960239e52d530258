// Hands a file that is written front to back to the disk a stretch at a time while the rest is
// still being written, so that its closing flush waits for the last stretch only instead of the
// whole file. Nothing here makes anything durable: the writer still flushes the file at the end.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_fs {

class WriteBehind {
 public:
  // How much is handed at a time: large enough that each hand-over is one sizeable request.
  static constexpr std::uint64_t kStretchBytes = 1 << 20;

  // `file` is being written from offset 0 on and must outlive this.
  explicit WriteBehind(const platform::File& file) : file_(file) {}

  // `count` more bytes were just written at the end; starts the write-back of every stretch
  // they finished ("Filesystem refused: {}" when that fails).
  [[nodiscard]] Status appended(std::uint64_t count);

 private:
  const platform::File& file_;
  std::uint64_t written_ = 0;
  std::uint64_t handed_ = 0;
};

}  // namespace tarnwhistle::safe_fs
