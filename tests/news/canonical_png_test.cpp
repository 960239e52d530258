// The canonical PNG encoder: its exact layout, golden bytes, the filter choice and tie rule, the
// stored fallback, the bounded buffer's limit at every write, and that its output reproduces
// itself when decoded and encoded again.
#include "news/canonical_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "news/bounded_png_buffer.h"
#include "news/png_row_filter.h"
#include "news/png_test_support.h"
#include "release/check.h"
#include "support/result_matchers.h"

namespace tarnwhistle::news {
namespace {

using tarnwhistle::testing::FailedWith;
using tarnwhistle::testing::Succeeded;
using testing::Chunk;
using testing::make_pixels;
using testing::Pattern;
using testing::Rgba;

// 4 << 20 is 4,194,304 bytes. Every image these tests encode with the default fits under it, so a
// failure in encode() comes from the encoder and not from the buffer.
constexpr std::uint64_t kNoLimit = 4 << 20;  // the largest limit the canonicaliser gives

// Encodes into a fresh buffer capped at `limit` and hands back its bytes. A refusal is recorded as
// a test failure without stopping the test, so callers still get whatever the buffer held.
std::string encode(const Rgba& image, std::uint64_t limit = kNoLimit) {
  BoundedPngBuffer buffer(limit);
  const Status status = encode_canonical_png(image.pixels, image.width, image.height, buffer);
  EXPECT_THAT(status, Succeeded());
  return buffer.take_bytes();
}

// Lower-case hex with two digits a byte, high nibble first; the cast to unsigned char keeps bytes
// from 0x80 up from shifting as negative values, so 0x89 gives "89".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Inflates one whole zlib stream into a 1 MiB buffer. uncompress lowers `size` to the bytes it
// wrote, and the resize trims to that. The 128-row noise image inflates to 128 × 513 = 65,664
// bytes, well inside the buffer.
std::string inflate_all(std::string_view stream) {
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(CanonicalPng, OnePixelHasExactlySignatureIhdrOneIdatAndIend) {
  const Rgba pixel{1, 1, {0x12, 0x34, 0x56, 0x78}};
  const std::string png = encode(pixel);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const auto chunks = testing::png_chunks(png);
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 3u);
  EXPECT_EQ((*chunks)[0].type, "IHDR");
  // IHDR data: width 1 and height 1 as big-endian 32-bit values, bit depth 8, colour type 6
  // (RGBA), then compression, filter and interlace all 0.
  EXPECT_EQ((*chunks)[0].data, std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
  EXPECT_EQ((*chunks)[1].type, "IDAT");
  EXPECT_EQ((*chunks)[2].type, "IEND");
  EXPECT_EQ((*chunks)[2].data, "");
  for (const Chunk& chunk : *chunks) {
    EXPECT_TRUE(chunk.crc_ok) << chunk.type;
  }
  // 8 for the signature, 12 of framing plus 13 of data for IHDR, 12 of framing for IDAT, and 12
  // for an empty IEND. An equal size proves there is nothing else in the file: no extra chunk and
  // no trailing bytes.
  EXPECT_EQ(png.size(), 8 + 25 + 12 + (*chunks)[1].data.size() + 12);
  // An empty IEND is the same 12 bytes in every PNG: zero length, the type, and a CRC fixed by the
  // type alone.
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

// Golden bytes: any change of the filter rule, the deflate coder, its version or its settings
// shows here, and with it the refusal of every cache written before the change.
TEST(CanonicalPng, GoldenBytes) {
  EXPECT_EQ(hex(encode(Rgba{1, 1, {0x12, 0x34, 0x56, 0x78}})),
            "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
            "0000000d49444154780163113209ab0000022101198c2dbea50000000049454e44ae426082");
  // A 4 × 3 image is still small enough to pin as full hex, IDAT included.
  EXPECT_EQ(hex(encode(make_pixels(Pattern::kAlphaRamp, 4, 3))),
            "89504e470d0a1a0a0000000d4948445200000004000000030806000000b4f4aec6"
            "0000002249444154780163616860600865606084611606867a4606a0000c03051ae01c90"
            "20005b7302965d3d5ec70000000049454e44ae426082");
  struct Case {
    Pattern pattern;
    std::uint32_t width;
    std::uint32_t height;
    const char* sha256;
  };
  // The larger images are pinned by the SHA-256 of the whole file, since their bytes are too long
  // to list.
  const std::vector<Case> cases = {
      {Pattern::kGradientNoise, 64, 48,
       "90f66418362432710fa255fb026fac4ec404fb0795dcbbd42cf847aa11dfc34a"},
      {Pattern::kSolid, 300, 7, "98fdaa881d0af448822f276b73e646b65166edca91aef146ec8233a81297e2f5"},
      {Pattern::kNoise, 64, 64, "1fe257d4309de99358789c3e6f0a20f1530d9dff4d943ee854cfc5518bd5b3de"},
      {Pattern::kGradient, 129, 65,
       "7f0f821724de69cb46c2d35fcbe490f1a08c2151f3f033c3059e54f1728a9477"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(release::sha256_hex(encode(make_pixels(c.pattern, c.width, c.height))), c.sha256);
  }
}

// Three paths must meet: decoding the canonical PNG gives the source pixels back, encoding those
// pixels again gives the same file, and libpng's own file of the same pixels, once decoded, also
// encodes to that file. So the output depends on the pixels alone.
TEST(CanonicalPng, DecodesToItsPixelsAndReproducesItself) {
  struct Case {
    Pattern pattern;
    std::uint32_t width;
    std::uint32_t height;
  };
  const std::vector<Case> cases = {
      {Pattern::kSolid, 1, 1},      {Pattern::kSolid, 4096, 1},          {Pattern::kSolid, 1, 300},
      {Pattern::kGradient, 37, 19}, {Pattern::kGradientNoise, 200, 120}, {Pattern::kNoise, 33, 17},
      {Pattern::kNoise, 300, 300},  {Pattern::kAlphaRamp, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Rgba image = make_pixels(c.pattern, c.width, c.height);
    const std::string png = encode(image);
    const std::optional<Rgba> decoded = testing::reference_decode_png(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_TRUE(decoded->pixels == image.pixels);
    EXPECT_EQ(encode(*decoded), png);
    // libpng's own encoding of the same pixels is a different file with the same pixels.
    const std::string other = testing::libpng_encode_rgba(image, 9);
    EXPECT_EQ(encode(*testing::reference_decode_png(other)), png);
  }
}

// Sums per filter for the "average" case (row 20×4, 30×4; above 40×4, 30×4). Sub gives 80 + 40 =
// 120. Up gives 80 + 0 = 80. Average gives 0 for the first pixel (20 − 40/2) and 5 × 4 = 20 for
// the second (30 − (20+30)/2), so 20. Paeth gives 80 + 40 = 120. Average wins.
TEST(CanonicalPng, FilterChoiceKeepsTheSmallestSumAndALaterFilterWinsATie) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> previous;  // empty: the zero row
    PngFilter expected;
  };
  const std::vector<Case> cases = {
      // Up gives 0 and stops the search, although every other filter gives 0 too.
      {"zero row", {0, 0, 0, 0, 0, 0, 0, 0}, {}, PngFilter::kUp},
      {"same as above", {9, 8, 7, 6, 5, 4, 3, 2}, {9, 8, 7, 6, 5, 4, 3, 2}, PngFilter::kUp},
      // Sub and Paeth both sum 40; the later one, Paeth, wins.
      {"flat first row", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, {}, PngFilter::kPaeth},
      // Bytes count as signed: 0xff is 1, so Up sums 24 against 40 for Sub and Paeth (read as
      // unsigned, Up would sum 2056 and tie with them).
      {"signed bytes",
       {255, 255, 255, 255, 2, 2, 2, 2, 255, 255, 255, 255, 2, 2, 2, 2},
       {},
       PngFilter::kUp},
      {"left ramp",
       {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4},
       {50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
       PngFilter::kSub},
      {"average",
       {20, 20, 20, 20, 30, 30, 30, 30},
       {40, 40, 40, 40, 30, 30, 30, 30},
       PngFilter::kAverage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filter is sized in bytes, so 8 bytes is two RGBA pixels and 12 bytes is three.
    PngRowFilter filter(c.row.size());
    // With no row above, the filter's own zero row stands in for it, as for the first row of an
    // image.
    const std::uint8_t* previous = c.previous.empty() ? filter.zero_row() : c.previous.data();
    // out[0] is the filter-type byte written before the filtered row; the PngFilter value must
    // equal it.
    const std::uint8_t* out = filter.filter(c.row.data(), previous);
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(c.expected));
  }
}

// 128 rows of noise barely compress, so the stored form, which is smaller here, is expected: each
// row takes filter 0 followed by its raw pixels.
TEST(CanonicalPng, FallsBackToStoredBlocksOfUnfilteredRowsWhenShorter) {
  const Rgba noise = make_pixels(Pattern::kNoise, 128, 128);
  const std::string png = encode(noise);
  const auto chunks = testing::png_chunks(png);
  ASSERT_TRUE(chunks.has_value());
  const std::string& idat = (*chunks)[1].data;
  // Each row is one filter byte plus 128 × 4 pixel bytes, 513 in all, so 65,664 bytes. That is
  // more than one stored block can hold (65,535), so two blocks are needed.
  const std::uint64_t raw_bytes = 128 * (128 * 4 + 1);
  EXPECT_EQ(idat.size(), stored_zlib_size(raw_bytes));
  EXPECT_EQ(idat.substr(0, 2), "\x78\x01");
  // Byte 2 is the first block header; 0 means not final and stored, so a second block follows.
  EXPECT_EQ(static_cast<unsigned char>(idat[2]), 0u) << "a first stored block, not final";
  const std::string raw = inflate_all(idat);
  ASSERT_EQ(raw.size(), raw_bytes);
  for (std::size_t y = 0; y < 128; ++y) {
    // Row y starts at y × 513: its filter byte, then 512 bytes copied unchanged from the source
    // row.
    ASSERT_EQ(raw[y * 513], '\0') << "row " << y;
    ASSERT_EQ(0, std::memcmp(raw.data() + y * 513 + 1, noise.pixels.data() + y * 512, 512));
  }
  // A compressible image keeps its deflated stream.
  const auto gradient = testing::png_chunks(encode(make_pixels(Pattern::kGradient, 128, 128)));
  // The gradient must come out deflated, at under a quarter of the stored size, showing the
  // fallback is chosen per image.
  EXPECT_LT((*gradient)[1].data.size(), stored_zlib_size(raw_bytes) / 4);
}

// Stored size is the 2-byte zlib header, plus 5 header bytes for each block of up to 65,535 bytes,
// plus the data, plus the 4-byte Adler-32. So 65,536 bytes take two blocks and 10 header bytes.
TEST(CanonicalPng, StoredSizeCountsOneHeaderPerBlock) {
  EXPECT_EQ(stored_zlib_size(1), 2u + 5 + 1 + 4);
  EXPECT_EQ(stored_zlib_size(65'535), 2u + 5 + 65'535 + 4);
  EXPECT_EQ(stored_zlib_size(65'536), 2u + 10 + 65'536 + 4);
}

// The limits cut the file at each boundary. Size − 12 leaves no room for IEND at all. 8 + 25 + 12
// fits IDAT's framing but none of its data. 8 + 24 is one byte short of IHDR. 7 cannot hold the
// signature.
TEST(CanonicalPng, EveryWriteIsBoundedByTheLimit) {
  for (const Pattern pattern : {Pattern::kGradient, Pattern::kNoise}) {
    const Rgba image = make_pixels(pattern, 40, 30);
    const std::string png = encode(image);
    struct Case {
      std::uint64_t limit;
      bool passes;
    };
    // Exact size; one byte short (only IEND's last CRC byte would not fit); the other parts.
    const std::vector<Case> cases = {
        {png.size(), true},
        {png.size() + 1, true},
        {png.size() - 1, false},
        {png.size() - 12, false},
        {png.size() - 13, false},
        {8 + 25 + 12, false},
        {8 + 25, false},
        {8 + 24, false},
        {8, false},
        {7, false},
        {0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.limit);
      BoundedPngBuffer buffer(c.limit);
      const Status status = encode_canonical_png(image.pixels, image.width, image.height, buffer);
      // The buffer stays within its limit even when encoding fails partway, so a refusal never
      // overruns it.
      EXPECT_LE(buffer.bytes().size(), c.limit);
      if (c.passes) {
        EXPECT_THAT(status, Succeeded());
        EXPECT_EQ(buffer.bytes(), png);
      } else {
        EXPECT_THAT(status, FailedWith("News canonical PNG quota refused"));
      }
    }
  }
}

// The limit is 10. "123456" fits. The 5 more bytes would make 11, so they are refused and nothing
// of them is kept. Then 4 bytes fill it to exactly 10. An empty write still succeeds when full,
// but a single byte does not.
TEST(BoundedPngBuffer, WritesAllOrNothing) {
  BoundedPngBuffer buffer(10);
  EXPECT_THAT(buffer.write("123456"), Succeeded());
  EXPECT_THAT(buffer.write("12345"), FailedWith("News canonical PNG quota refused"));
  EXPECT_EQ(buffer.bytes(), "123456");
  EXPECT_THAT(buffer.write("1234"), Succeeded());
  EXPECT_THAT(buffer.write(""), Succeeded());
  EXPECT_THAT(buffer.write("x"), FailedWith("News canonical PNG quota refused"));
  EXPECT_EQ(buffer.bytes().size(), 10u);

  // A chunk that does not fit keeps the parts written before the one that failed.
  BoundedPngBuffer chunk(4 + 4 + 2);
  EXPECT_THAT(write_chunk_bounded(chunk, {'t', 'E', 'X', 't'}, "abc"),
              FailedWith("News canonical PNG quota refused"));
  EXPECT_EQ(chunk.bytes(), std::string("\0\0\0\3tEXt", 8));
  // An empty chunk needs exactly 12 bytes: length, type and CRC.
  BoundedPngBuffer exact(12);
  EXPECT_THAT(write_chunk_bounded(exact, {'I', 'E', 'N', 'D'}, ""), Succeeded());
  EXPECT_EQ(exact.bytes(), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

}  // namespace
}  // namespace tarnwhistle::news
