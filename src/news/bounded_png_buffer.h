// The canonical PNG writer's only output: a byte buffer that never grows past its limit, so an
// image whose PNG would be too large fails while it is being written, never after.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::news {

class BoundedPngBuffer {
 public:
  // Reserves `limit` bytes at once, so writes never reallocate. The caller keeps the limit at
  // most 4 MiB. The buffer starts empty in `storage`, whose memory it reuses (take_bytes gives
  // it back).
  explicit BoundedPngBuffer(std::uint64_t limit, std::string storage = {});

  // Appends all of `data` when it fits in the room left; otherwise appends nothing and fails with
  // "News canonical PNG quota refused".
  [[nodiscard]] Status write(std::string_view data);

  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] std::string take_bytes() { return std::move(bytes_); }
  [[nodiscard]] std::uint64_t limit() const { return limit_; }
  [[nodiscard]] std::uint64_t room() const { return limit_ - bytes_.size(); }

 private:
  std::string bytes_;
  std::uint64_t limit_;
};

using ChunkType = std::array<char, 4>;

// Writes one PNG chunk as four bounded writes: the data length (big-endian), the type, the data
// (skipped when empty) and the CRC-32 of type and data. The first write that does not fit stops
// it with the quota error, leaving the parts written before it.
[[nodiscard]] Status write_chunk_bounded(BoundedPngBuffer& buffer, const ChunkType& type,
                                         std::string_view data);

}  // namespace tarnwhistle::news
