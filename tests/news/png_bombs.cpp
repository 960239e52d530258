/*
 * Assembles PNG inputs at the byte level, above all zlib streams of many zeros that are built
 * without compressing or holding the whole run. A single 1 MiB zero block is deflated once, ending
 * on a full flush, and then repeated. The Adler-32 trailer is combined from per-block checksums.
 * Around that, image_data_size gives the filtered byte count an IHDR implies, png_with_image_data
 * frames an IHDR, caller chunks and IDAT pieces into a file, and text_bombs repeats one zero
 * stream across text chunks. The cached blocks are function-local statics, built on first use.
 */
#include "news/png_bombs.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace tarnwhistle::news::testing {
namespace {

// One mebibyte, the unit in which zero runs are deflated and checksummed.
constexpr std::uint64_t kZeroBlock = 1 << 20;

// Big-endian, as both PNG fields and the zlib Adler-32 trailer require.
void append_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>(v >> shift);
  }
}

// Deflates `data` as a raw deflate stream (no zlib header when `raw`), ending on a full flush
// so that the next bytes start a new block that refers to nothing before it.
std::string deflate_flushed(std::string_view data, bool raw) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, raw ? -15 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound assumes a finished stream; the extra 64 bytes leave room for the empty stored
  // block that a full flush appends.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call must consume all input. The full flush empties the window and writes no final block,
  // so each piece can be concatenated after any other and repeated without referring back.
  const int status = deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (status != Z_OK || z.avail_in != 0) {
    throw std::runtime_error("deflate");
  }
  return out;
}

// Computes the Adler-32 of `count` zero bytes in 1 MiB steps. For 2.5 MiB, two steps reuse the
// cached block checksum and the last computes 512 KiB. A count of 0 returns adler32's initial
// value of 1.
std::uint32_t adler_of_zeros(std::uint64_t count) {
  static const std::string block(kZeroBlock, '\0');
  auto adler_of = [](std::uint64_t n) {
    return adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()),
                   static_cast<uInt>(n));
  };
  static const uLong block_adler = adler_of(kZeroBlock);
  uLong adler = adler32(0, nullptr, 0);
  while (count > 0) {
    const std::uint64_t n = std::min(count, kZeroBlock);
    adler = adler32_combine(adler, n == kZeroBlock ? block_adler : adler_of(n),
                            static_cast<z_off_t>(n));
    count -= n;
  }
  return static_cast<std::uint32_t>(adler);
}

}  // namespace

std::uint64_t image_data_size(const ImageHeader& header) {
  const int channels = header.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : header.color_type == PNG_COLOR_TYPE_RGB      ? 3
                       : header.color_type == PNG_COLOR_TYPE_RGB_ALPHA
                           ? 4
                           : 1;
  const std::uint64_t bits = std::uint64_t(channels) * header.bit_depth;
  auto size = [bits](std::uint64_t width, std::uint64_t rows) {
    // Each row holds one filter byte plus its bits rounded up to bytes; an empty pass has no rows
    // and no filter bytes. For 13 × 11 RGB at 8 bits: 24 bits per pixel, 1 + 39 = 40 bytes per
    // row, and 440 in all.
    return width == 0 || rows == 0 ? 0 : rows * (1 + (width * bits + 7) / 8);
  };
  if (!header.interlace) {
    return size(header.width, header.height);
  }
  std::uint64_t total = 0;
  // Interlaced data is the sum of the seven Adam7 passes, each filtered as its own small image.
  for (int pass = 0; pass < 7; ++pass) {
    total += size(PNG_PASS_COLS(header.width, pass), PNG_PASS_ROWS(header.height, pass));
  }
  return total;
}

std::string zlib_zeros(std::uint64_t count) {
  std::string out = deflate_flushed("", false);  // the zlib header and an empty flushed block
  // Full 1 MiB runs reuse this cached raw block, and only the remainder is deflated fresh.
  static const std::string block = deflate_flushed(std::string(kZeroBlock, '\0'), true);
  for (std::uint64_t left = count; left > 0; left -= std::min(left, kZeroBlock)) {
    out += left >= kZeroBlock ? block
                              : deflate_flushed(std::string(static_cast<std::size_t>(left), '\0'),
                                                true);
  }
  out += std::string("\x03\x00", 2);  // an empty final block of fixed codes
  // The checksum covers the uncompressed zeros, so it depends only on `count`.
  append_u32(out, adler_of_zeros(count));
  return out;
}

std::string zlib_of(std::string_view data, int level) {
  // compressBound guarantees room, and compress2 then shrinks `size` to the bytes actually
  // written.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                level) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(size);
  return out;
}

std::vector<std::string> split_stream(std::string_view stream, std::size_t piece) {
  std::vector<std::string> pieces;
  // The last piece takes what remains, so a 10-byte stream in pieces of 4 yields 4, 4 and 2; an
  // empty stream yields no pieces.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    pieces.emplace_back(stream.substr(at, piece));
  }
  return pieces;
}

std::string png_with_image_data(const ImageHeader& header, const std::vector<Chunk>& before,
                                const std::vector<std::string>& idat) {
  // The IHDR payload is width, height, depth, colour type, compression 0, filter 0 and the
  // interlace flag, 13 bytes in all. No PLTE is added, so palette callers pass one in `before`.
  std::string ihdr;
  append_u32(ihdr, header.width);
  append_u32(ihdr, header.height);
  ihdr += static_cast<char>(header.bit_depth);
  ihdr += static_cast<char>(header.color_type);
  ihdr += std::string("\0\0", 2);
  ihdr += static_cast<char>(header.interlace ? 1 : 0);
  std::vector<Chunk> chunks{{"IHDR", ihdr, true}};
  chunks.insert(chunks.end(), before.begin(), before.end());
  for (const std::string& data : idat) {
    chunks.push_back({"IDAT", data, true});
  }
  chunks.push_back({"IEND", "", true});
  return png_from_chunks(chunks);
}

std::vector<Chunk> text_bombs(int count, std::uint64_t inflated) {
  // The stream is built once and shared. Chunks alternate zTXt, iTXt, zTXt and so on, each
  // inflating to `inflated` bytes, so all together inflate to count × inflated.
  const std::string stream = zlib_zeros(inflated);
  std::vector<Chunk> chunks;
  for (int i = 0; i < count; ++i) {
    // zTXt: keyword, NUL, method 0, stream. iTXt: keyword, NUL, compressed, method 0, empty
    // language tag and translated keyword, each ended by NUL, stream.
    chunks.push_back(i % 2 == 0 ? Chunk{"zTXt", std::string("Comment\0\0", 9) + stream, true}
                                : Chunk{"iTXt", std::string("Comment\0\1\0\0\0", 12) + stream,
                                        true});
  }
  return chunks;
}

}  // namespace tarnwhistle::news::testing
