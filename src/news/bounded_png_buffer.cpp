/*
 * Holds PNG output in a buffer capped at its limit and writes whole chunks into it. Each part is
 * checked against the room left before it is appended.
 */
#include "news/bounded_png_buffer.h"

#include <zlib.h>

#include <utility>

#include "news/big_endian.h"

namespace tarnwhistle::news {

BoundedPngBuffer::BoundedPngBuffer(std::uint64_t limit, std::string storage)
    : bytes_(std::move(storage)), limit_(limit) {
  // clear keeps the storage's capacity, so its memory is reused; reserve then makes room for the
  // whole limit.
  bytes_.clear();
  bytes_.reserve(limit);
}

Status BoundedPngBuffer::write(std::string_view data) {
  if (data.size() > room()) {
    return fail("News canonical PNG quota refused");
  }
  bytes_.append(data);
  return {};
}

Status write_chunk_bounded(BoundedPngBuffer& buffer, const ChunkType& type, std::string_view data) {
  const std::string_view type_bytes(type.data(), type.size());
  TW_TRY(buffer.write(big_endian_u32(static_cast<std::uint32_t>(data.size()))));
  TW_TRY(buffer.write(type_bytes));
  if (!data.empty()) {
    TW_TRY(buffer.write(data));
  }
  // The CRC covers the type and then the data, but not the length, as PNG chunks require.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type_bytes.data()), 4);
  if (!data.empty()) {
    // zlib gives 0 for a null buffer, whatever the running value.
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
  }
  return buffer.write(big_endian_u32(static_cast<std::uint32_t>(crc)));
}

}  // namespace tarnwhistle::news
