#include "news/canonical_png.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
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

// Output of one deflate call goes through this area, then to the stream built so far.
constexpr std::size_t kDeflateOutBytes = 64 * 1024;

// Runs deflate on the input set in `z` until it is consumed (or, with Z_FINISH, the stream ends),
// appending the output to `out`. False as soon as `out` holds more than `cap` bytes.
bool deflate_into(z_stream& z, int flush, std::string& out, std::uint64_t cap, Bytef* area) {
  while (true) {
    z.next_out = area;
    z.avail_out = kDeflateOutBytes;
    const int status = deflate(&z, flush);
    out.append(reinterpret_cast<const char*>(area), kDeflateOutBytes - z.avail_out);
    if (out.size() > cap) {
      return false;
    }
    if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) {
      return true;
    }
  }
}

// The filtered rows deflated into `out`, when the stream is at most `cap` bytes; false when it
// would be longer (deflating stops there).
bool deflate_rows(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  std::uint64_t cap, std::string& out) {
  const std::size_t row_bytes = std::size_t{width} * Settings::kBytesPerPixel;
  DeflateStream stream;
  if (deflateInit2(&stream.z, Settings::kZlibLevel, Z_DEFLATED, Settings::kZlibWindowBits,
                   Settings::kZlibMemoryLevel, Settings::kZlibStrategy) != Z_OK) {
    std::abort();  // only an allocation failure, which the process cannot survive anyway
  }
  stream.open = true;
  const auto area = std::make_unique_for_overwrite<Bytef[]>(kDeflateOutBytes);
  out.clear();
  out.reserve(cap + kDeflateOutBytes);
  PngRowFilter filter(row_bytes);
  const std::uint8_t* previous = filter.zero_row();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t{y} * row_bytes;
    stream.z.next_in = const_cast<Bytef*>(filter.filter(row, previous));
    stream.z.avail_in = static_cast<uInt>(row_bytes + 1);
    if (!deflate_into(stream.z, Z_NO_FLUSH, out, cap, area.get())) {
      return false;
    }
    previous = row;
  }
  // One finish, for the whole image.
  return deflate_into(stream.z, Z_FINISH, out, cap, area.get());
}

// The unfiltered rows, each after filter type 0, in stored deflate blocks, copied once from the
// pixels into `out` (its earlier content replaced).
void stored_rows(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 std::string& out) {
  const std::size_t row_bytes = std::size_t{width} * Settings::kBytesPerPixel;
  const std::uint64_t raw_bytes = std::uint64_t{row_bytes + 1} * height;
  out.clear();
  out.reserve(stored_zlib_size(raw_bytes));
  // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: fastest level, no dictionary, check bits.
  out += "\x78\x01";
  uLong adler = adler32(0L, Z_NULL, 0);
  const auto append = [&](const char* bytes, std::size_t count) {
    out.append(bytes, count);
    adler = adler32_z(adler, reinterpret_cast<const Bytef*>(bytes), count);
  };
  std::uint64_t remaining = raw_bytes;
  std::size_t row = 0;
  std::size_t column = 0;  // within the row's filter byte and pixels: 0 is the filter byte
  while (remaining > 0) {
    std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(Settings::kStoredBlockBytes, remaining));
    remaining -= length;
    out += static_cast<char>(remaining == 0 ? 1 : 0);  // BFINAL, BTYPE 00
    out += static_cast<char>(length & 0xff);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xff);
    out += static_cast<char>((~length >> 8) & 0xff);
    while (length > 0) {
      if (column == 0) {
        append("\0", 1);
        column = 1;
        --length;
        continue;
      }
      const std::size_t count = std::min(length, row_bytes + 1 - column);
      append(reinterpret_cast<const char*>(rgba.data()) + row * row_bytes + column - 1, count);
      length -= count;
      column += count;
      if (column == row_bytes + 1) {
        column = 0;
        ++row;
      }
    }
  }
  out += big_endian_u32(static_cast<std::uint32_t>(adler));
}

}  // namespace

std::uint64_t stored_zlib_size(std::uint64_t raw_bytes) {
  const std::uint64_t blocks = std::max<std::uint64_t>(
      1, (raw_bytes + Settings::kStoredBlockBytes - 1) / Settings::kStoredBlockBytes);
  return 2 + blocks * 5 + raw_bytes + 4;
}

Status encode_canonical_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height, BoundedPngBuffer& buffer) {
  std::string idat;
  return encode_canonical_png(rgba, width, height, buffer, idat);
}

Status encode_canonical_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height, BoundedPngBuffer& buffer, std::string& idat) {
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
  if (!deflate_rows(rgba, width, height, std::min(room, stored_size), idat)) {
    if (stored_size > room) {
      return fail("News canonical PNG quota refused");
    }
    stored_rows(rgba, width, height, idat);
  }
  TW_TRY(write_chunk_bounded(buffer, {'I', 'D', 'A', 'T'}, idat));
  return write_chunk_bounded(buffer, {'I', 'E', 'N', 'D'}, {});
}

}  // namespace tarnwhistle::news
