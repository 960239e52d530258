#include "news/canonical_png.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "news/big_endian.h"
#include "news/canonical_png_settings.h"
#include "news/png_row_filter.h"

namespace tarnwhistle::news {
namespace {

using Settings = CanonicalPngSettings;

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Length, type and CRC around a chunk's data.
constexpr std::uint64_t kChunkOverhead = 12;

std::string ihdr_data(std::uint32_t width, std::uint32_t height) {
  std::string data;
  data += big_endian_u32(width);
  data += big_endian_u32(height);
  // Bit depth 8, colour type 6 (RGBA), compression 0, filter method 0, no interlace.
  data += std::string_view("\x08\x06\x00\x00\x00", 5);
  return data;
}

struct DeflateStream {
  z_stream z{};
  bool open = false;
  ~DeflateStream() {
    if (open) {
      deflateEnd(&z);
    }
  }
};

// The filtered rows deflated into at most `cap` bytes; nothing when the stream would be longer
// (the caller then knows it is longer than `cap`).
std::optional<std::string> deflate_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t cap) {
  const std::size_t row_bytes = std::size_t{width} * Settings::kBytesPerPixel;
  DeflateStream stream;
  if (deflateInit2(&stream.z, Settings::kZlibLevel, Z_DEFLATED, Settings::kZlibWindowBits,
                   Settings::kZlibMemoryLevel, Settings::kZlibStrategy) != Z_OK) {
    std::abort();  // only an allocation failure, which the process cannot survive anyway
  }
  stream.open = true;
  // One byte past the cap: a stream that reaches it is longer than the cap.
  std::string out(cap + 1, '\0');
  stream.z.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.z.avail_out = static_cast<uInt>(out.size());
  PngRowFilter filter(row_bytes);
  const std::uint8_t* previous = filter.zero_row();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t{y} * row_bytes;
    stream.z.next_in = const_cast<Bytef*>(filter.filter(row, previous));
    stream.z.avail_in = static_cast<uInt>(row_bytes + 1);
    deflate(&stream.z, Z_NO_FLUSH);
    if (stream.z.avail_out == 0) {
      return std::nullopt;
    }
    previous = row;
  }
  if (deflate(&stream.z, Z_FINISH) != Z_STREAM_END || stream.z.total_out > cap) {
    return std::nullopt;
  }
  out.resize(stream.z.total_out);
  return out;
}

// The unfiltered rows, each after filter type 0, in stored deflate blocks.
std::string stored_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * Settings::kBytesPerPixel;
  std::string raw;
  raw.reserve((row_bytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(rgba.data()) + std::size_t{y} * row_bytes, row_bytes);
  }
  std::string out;
  out.reserve(stored_zlib_size(raw.size()));
  // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: fastest level, no dictionary, check bits.
  out += "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(Settings::kStoredBlockBytes, raw.size() - at);
    const bool last = at + length == raw.size();
    out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00
    out += static_cast<char>(length & 0xff);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xff);
    out += static_cast<char>((~length >> 8) & 0xff);
    out.append(raw, at, length);
    at += length;
  } while (at < raw.size());
  out += big_endian_u32(static_cast<std::uint32_t>(
      adler32_z(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()), raw.size())));
  return out;
}

}  // namespace

std::uint64_t stored_zlib_size(std::uint64_t raw_bytes) {
  const std::uint64_t blocks =
      std::max<std::uint64_t>(1, (raw_bytes + Settings::kStoredBlockBytes - 1) /
                                     Settings::kStoredBlockBytes);
  return 2 + blocks * 5 + raw_bytes + 4;
}

Status encode_canonical_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height, BoundedPngBuffer& buffer) {
  TW_TRY(buffer.write(kSignature));
  TW_TRY(write_chunk_bounded(buffer, {'I', 'H', 'D', 'R'}, ihdr_data(width, height)));

  // Room for the IDAT data once its own overhead and the IEND chunk are set aside. A deflated
  // stream longer than the room or than the stored form is never needed: the first cannot be
  // written, and the second gives way to the stored form. So deflating stops at that cap, which
  // also bounds its memory by the buffer's limit.
  const std::uint64_t reserved = 2 * kChunkOverhead;
  const std::uint64_t room = buffer.room() > reserved ? buffer.room() - reserved : 0;
  const std::uint64_t raw_bytes =
      (std::uint64_t{width} * Settings::kBytesPerPixel + 1) * std::uint64_t{height};
  const std::uint64_t stored_size = stored_zlib_size(raw_bytes);
  std::optional<std::string> idat = deflate_rows(rgba, width, height, std::min(room, stored_size));
  if (!idat) {
    if (stored_size > room) {
      return fail("News canonical PNG quota refused");
    }
    idat = stored_rows(rgba, width, height);
  }
  TW_TRY(write_chunk_bounded(buffer, {'I', 'D', 'A', 'T'}, *idat));
  return write_chunk_bounded(buffer, {'I', 'E', 'N', 'D'}, {});
}

}  // namespace tarnwhistle::news
