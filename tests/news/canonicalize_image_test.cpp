// Image canonicalisation: every accepted PNG layout, JPEG and WebP kind becomes the canonical PNG
// of its pixels; every refusal comes with its text and in its order; the quotas of one run.
// Fixtures come from libpng, libjpeg-turbo and libwebp's own encoders.
#include "news/canonicalize_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "news/canonical_png.h"
#include "news/image_fixtures.h"
#include "news/image_magic.h"
#include "news/png_bombs.h"
#include "support/result_matchers.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::news {
namespace {

using tarnwhistle::testing::FailedStartingWith;
using tarnwhistle::testing::FailedWith;
using tarnwhistle::testing::Succeeded;
using testing::ActlPlace;
using testing::JpegColor;
using testing::JpegRecipe;
using testing::JpegScans;
using testing::make_pixels;
using testing::Pattern;
using testing::PngRecipe;
using testing::Rgba;
using testing::WebpKind;

// Gives each call a fresh quota, so nothing charged by one call carries over to the next.
Result<std::string> canonicalize(std::string_view image, std::string_view mime) {
  ImageQuota quota;
  return canonicalize_image(image, mime, quota);
}

// Checks that `png` is canonical: IHDR 8-bit RGBA, the expected pixels, and itself again when
// fed back as a cached image.
void expect_canonical_of(const std::string& png, const Rgba& expected) {
  const auto chunks = testing::png_chunks(png);
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 3u);
  // IHDR data bytes 8 and 9 are the bit depth and colour type: 8-bit, colour type 6 (RGBA).
  EXPECT_EQ((*chunks)[0].data.substr(8, 2), std::string("\x08\x06", 2));
  const std::optional<Rgba> decoded = testing::reference_decode_png(png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, expected.width);
  EXPECT_EQ(decoded->height, expected.height);
  EXPECT_TRUE(decoded->pixels == expected.pixels);
  // Canonicalising a canonical PNG again must give it back byte for byte, so a cached result
  // passes through unchanged.
  EXPECT_EQ(canonicalize(png, "image/png"), png);
}

// Grey and palette images at depths 1, 2, 4 and 8, grey-alpha, RGB and RGBA at 8, with tRNS and
// interlaced variants, down to a single pixel. All of them must expand to 8-bit RGBA.
TEST(CanonicalizePng, EveryEightBitOrLowerLayoutBecomesRgba) {
  const std::vector<PngRecipe> recipes = {
      {8, 8, PNG_COLOR_TYPE_GRAY, 1},
      {8, 8, PNG_COLOR_TYPE_GRAY, 2},
      {8, 8, PNG_COLOR_TYPE_GRAY, 4},
      {9, 7, PNG_COLOR_TYPE_GRAY, 8},
      {9, 7, PNG_COLOR_TYPE_GRAY, 8, false, true},
      {9, 7, PNG_COLOR_TYPE_GRAY, 4, false, true},
      {9, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {9, 7, PNG_COLOR_TYPE_RGB, 8},
      {9, 7, PNG_COLOR_TYPE_RGB, 8, false, true},
      {9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {9, 7, PNG_COLOR_TYPE_PALETTE, 1},
      {9, 7, PNG_COLOR_TYPE_PALETTE, 2},
      {9, 7, PNG_COLOR_TYPE_PALETTE, 4},
      {9, 7, PNG_COLOR_TYPE_PALETTE, 8},
      {9, 7, PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {9, 7, PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {33, 17, PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {33, 17, PNG_COLOR_TYPE_PALETTE, 4, true, true},
      {33, 17, PNG_COLOR_TYPE_GRAY, 2, true},
      {1, 1, PNG_COLOR_TYPE_RGB, 8},
  };
  for (const PngRecipe& recipe : recipes) {
    SCOPED_TRACE(::testing::Message()
                 << "colour type " << recipe.color_type << ", depth " << recipe.bit_depth
                 << (recipe.interlace ? ", interlaced" : "")
                 << (recipe.transparency ? ", tRNS" : ""));
    // The fixture carries both the encoded PNG and the RGBA pixels it must decode to.
    const testing::PngFixture fixture = testing::write_png_fixture(recipe);
    const Result<std::string> png = canonicalize(fixture.png, "image/png");
    ASSERT_THAT(png, Succeeded());
    expect_canonical_of(*png, fixture.expected);
  }
}

// The canonical output depends only on pixels, so the Adam7 file and the plain file must give
// identical bytes.
TEST(CanonicalizePng, AnInterlacedImageGivesTheSameBytesAsItsPlainTwin) {
  PngRecipe recipe{41, 23, PNG_COLOR_TYPE_RGB_ALPHA, 8};
  const std::string plain = *canonicalize(testing::write_png_fixture(recipe).png, "image/png");
  recipe.interlace = true;
  EXPECT_EQ(canonicalize(testing::write_png_fixture(recipe).png, "image/png"), plain);
}

TEST(CanonicalizePng, RefusesWhatTheRulesRefuse) {
  const std::string good = testing::write_png_fixture({16, 16, PNG_COLOR_TYPE_RGB, 8}).png;
  const auto chunks = *testing::png_chunks(good);
  std::string corrupt_crc = testing::png_from_chunks(chunks);
  // Flip a byte of the IDAT CRC (just before IEND's 12 bytes).
  corrupt_crc[corrupt_crc.size() - 13] ^= 0x55;
  std::string damaged_data = good;
  damaged_data[good.size() - 20] ^= 0xff;  // inside the deflate stream, CRC left wrong too
  std::vector<testing::Chunk> no_iend = chunks;
  no_iend.pop_back();

  struct Case {
    const char* what;
    std::string png;
    std::string refusal;  // a prefix for texts with a description
  };
  // Byte 24 is the bit depth: 8 for the signature, then IHDR's length, type, width and height at 4
  // bytes each. It is checked before the header is parsed. So a 24-byte file, which lacks that
  // byte, is refused as high bit depth, while at 25 bytes the depth 8 passes and the cut header is
  // refused. The same check refuses a depth of 3.
  const std::vector<Case> cases = {
      {"16-bit grey", testing::write_png_fixture({4, 4, PNG_COLOR_TYPE_GRAY, 16}).png,
       "News PNG high bit depth refused"},
      {"16-bit RGBA", testing::write_png_fixture({4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 16}).png,
       "News PNG high bit depth refused"},
      {"24 bytes", good.substr(0, 24), "News PNG high bit depth refused"},
      {"25 bytes", good.substr(0, 25), "News PNG header refused: "},
      {"depth byte 3",
       [&] {
         std::string p = good;
         p[24] = 3;
         return p;
       }(),
       "News PNG high bit depth refused"},
      {"4097 x 1", testing::write_png_fixture({4097, 1, PNG_COLOR_TYPE_GRAY, 8}).png,
       "News PNG header refused: "},
      {"1 x 4097", testing::write_png_fixture({1, 4097, PNG_COLOR_TYPE_GRAY, 8}).png,
       "News PNG header refused: "},
      {"header cut", good.substr(0, 40), "News PNG header refused: "},
      {"animated, one frame", testing::with_actl(good, ActlPlace::kBeforeImageData),
       "News animated PNG refused"},
      {"cut in the image data", good.substr(0, good.size() - 30), "News image decoding refused: "},
      {"no IEND", testing::png_from_chunks(no_iend), "News image decoding refused: "},
      {"IDAT CRC", corrupt_crc, "News image decoding refused: "},
      {"IDAT data", damaged_data, "News image decoding refused: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<std::string> result = canonicalize(c.png, "image/png");
    // Refusal texts that end in ": " are prefixes of messages that carry a description, and that
    // description must not be empty.
    if (c.refusal.ends_with(": ")) {
      EXPECT_THAT(result, FailedStartingWith(c.refusal));
      EXPECT_GT(result.error().size(), c.refusal.size()) << "the description is given";
    } else {
      EXPECT_THAT(result, FailedWith(c.refusal));
    }
  }
  // acTL after the image data does not declare animation.
  EXPECT_THAT(canonicalize(testing::with_actl(good, ActlPlace::kAfterImageData), "image/png"),
              Succeeded());
}

// Image data is exactly the rows the header calls for; whatever the stream holds after the last
// row is corrupt pixel data, however it is laid out, and is refused without inflating the rest.
TEST(CanonicalizePng, ImageDataBeyondTheLastRowIsCorruptPixelData) {
  using testing::ImageHeader;
  using testing::split_stream;
  using testing::zlib_zeros;
  // The fields are width, height, bit depth, colour type and interlace.
  const ImageHeader one{1, 1, 8, PNG_COLOR_TYPE_GRAY};
  const ImageHeader plain{13, 11, 8, PNG_COLOR_TYPE_RGB};
  const ImageHeader interlaced{13, 11, 2, PNG_COLOR_TYPE_GRAY, true};
  // With a width of 1, passes 2, 4 and 6 start at columns 4, 2 and 1 and hold no pixels. Their
  // data must simply be absent.
  const ImageHeader narrow{1, 5, 4, PNG_COLOR_TYPE_GRAY, true};  // three of seven passes
  // A 1 × 1 8-bit grey image inflates to 2 bytes in PNG terms: one filter byte and one sample.
  // Here that size is wrapped as a zlib stream of zeros.
  const std::string exact = zlib_zeros(testing::image_data_size(one));
  struct Case {
    const char* what;
    ImageHeader header;
    std::vector<std::string> idat;
    bool accepted;
  };
  // The accepted cases show the decoder reading the stream's trailer across an IDAT boundary.
  // Every extra inflated byte, in the same chunk or in later ones, and any bytes after the stream
  // ends are refused.
  const std::vector<Case> cases = {
      {"1 x 1, exactly its row", one, {exact}, true},
      {"13 x 11, exactly its rows", plain, {zlib_zeros(testing::image_data_size(plain))}, true},
      {"interlaced, exactly its passes",
       interlaced,
       {zlib_zeros(testing::image_data_size(interlaced))},
       true},
      {"interlaced with empty passes, exactly its passes",
       narrow,
       {zlib_zeros(testing::image_data_size(narrow))},
       true},
      {"checksum alone in the last chunk",
       one,
       {exact.substr(0, exact.size() - 4), exact.substr(exact.size() - 4)},
       true},
      {"a byte more, in the same chunk", one, {zlib_zeros(testing::image_data_size(one) + 1)},
       false},
      {"a byte more after the passes",
       interlaced,
       {zlib_zeros(testing::image_data_size(interlaced) + 1)},
       false},
      {"64 MiB more, in later chunks",
       one,
       split_stream(zlib_zeros(testing::image_data_size(one) + (64 << 20)), 8192),
       false},
      {"64 MiB more after the passes, in later chunks",
       narrow,
       split_stream(zlib_zeros(testing::image_data_size(narrow) + (64 << 20)), 65536),
       false},
      {"bytes after the end of the stream", one, {exact + "junk"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<std::string> result =
        canonicalize(testing::png_with_image_data(c.header, {}, c.idat), "image/png");
    if (c.accepted) {
      EXPECT_THAT(result, Succeeded());
    } else {
      EXPECT_THAT(result, FailedStartingWith("News image decoding refused: "));
    }
  }
}

// The PNG format calls an index beyond the palette an error: such pixels have no colour.
TEST(CanonicalizePng, PaletteIndicesBeyondThePaletteAreCorruptPixelData) {
  using testing::Chunk;
  using testing::ImageHeader;
  // Each palette entry is 3 bytes, so n entries make 3n bytes of data.
  auto palette = [](int entries) { return Chunk{"PLTE", std::string(entries * 3, '\x40'), true}; };
  struct Case {
    const char* what;
    ImageHeader header;
    int entries;
    std::string rows;  // filter-type byte, then the packed indices of each row
    bool accepted;
  };
  // With 4-bit indices "\x01\x23" packs 0, 1, 2, 3. In the 3-pixel case "\x00\x40" holds 0, 0 and
  // 4, and the low nibble is padding that is not checked. In the 1-bit case "\x01" puts index 1 in
  // the eighth pixel.
  const std::vector<Case> cases = {
      {"4 entries, indices 0-3", {8, 1, 4, PNG_COLOR_TYPE_PALETTE}, 4,
       std::string("\0\x01\x23\x01\x23", 5), true},
      {"4 entries, indices 4-15", {8, 2, 4, PNG_COLOR_TYPE_PALETTE}, 4,
       std::string("\0\x45\x67\x89\xab\0\xcd\xef\x01\x23", 10), false},
      {"4 entries, index 4 in the last pixel", {3, 1, 4, PNG_COLOR_TYPE_PALETTE}, 4,
       std::string("\0\x00\x40", 3), false},
      {"4 entries, interlaced, index 15", {1, 1, 4, PNG_COLOR_TYPE_PALETTE, true}, 4,
       std::string("\0\xf0", 2), false},
      {"1 entry, 1 bit, index 1", {8, 1, 1, PNG_COLOR_TYPE_PALETTE}, 1,
       std::string("\0\x01", 2), false},
      {"16 entries, 8 bits, index 16", {2, 1, 8, PNG_COLOR_TYPE_PALETTE}, 16,
       std::string("\0\x0f\x10", 3), false},
      {"16 entries, 8 bits, index 15", {2, 1, 8, PNG_COLOR_TYPE_PALETTE}, 16,
       std::string("\0\x0f\x00", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string png =
        testing::png_with_image_data(c.header, {palette(c.entries)}, {testing::zlib_of(c.rows)});
    const Result<std::string> result = canonicalize(png, "image/png");
    if (c.accepted) {
      EXPECT_THAT(result, Succeeded());
    } else {
      EXPECT_THAT(result, FailedStartingWith("News image decoding refused: "));
    }
  }
}

// Ancillary chunks the canonical form drops are skipped unread: compressed text is never
// inflated, and the picture comes out as it does without it.
TEST(CanonicalizePng, CompressedTextBeforeTheImageDataChangesNothing) {
  const testing::ImageHeader header{13, 11, 8, PNG_COLOR_TYPE_RGB};
  const std::vector<std::string> idat{testing::zlib_zeros(testing::image_data_size(header))};
  const Result<std::string> plain =
      canonicalize(testing::png_with_image_data(header, {}, idat), "image/png");
  ASSERT_THAT(plain, Succeeded());
  // The text chunks sit before IDAT. The output must equal the plain file's, so they are dropped
  // without changing the pixels.
  EXPECT_EQ(canonicalize(testing::png_with_image_data(header, testing::text_bombs(4, 1 << 20),
                                                      idat),
                         "image/png"),
            plain);
}

// The header comes first: a chunk before IHDR, even one that is skipped unread after it, is
// refused at the header. Byte 24, the bit depth when IHDR is first, lies inside the first chunk
// here; each chunk is shaped so that byte passes the bit-depth rule and the header is reached.
TEST(CanonicalizePng, AChunkBeforeTheHeaderIsRefusedAtTheHeader) {
  using testing::Chunk;
  const testing::ImageHeader header{13, 11, 8, PNG_COLOR_TYPE_RGB};
  const std::string good = testing::png_with_image_data(
      header, {}, {testing::zlib_zeros(testing::image_data_size(header))});
  ASSERT_THAT(canonicalize(good, "image/png"), Succeeded());
  const std::vector<Chunk> image = *testing::png_chunks(good);  // IHDR, IDAT, IEND
  // Puts one chunk before IHDR. The first chunk's data then begins at byte 16, after the
  // signature, its length and its type, so byte 24 is its data byte 8.
  const auto with_first = [&](const Chunk& first) {
    std::vector<Chunk> chunks{first};
    chunks.insert(chunks.end(), image.begin(), image.end());
    return testing::png_from_chunks(chunks);
  };
  // Mirrors the bit-depth rule: only depths 1, 2, 4 and 8 let canonicalisation get as far as the
  // header.
  const auto depth_passes = [](const std::string& png) {
    const auto byte = static_cast<unsigned char>(png.at(24));
    return byte == 1 || byte == 2 || byte == 4 || byte == 8;
  };
  // tIME holds 7 bytes, so byte 24 is the second byte of its CRC: the first minute and second
  // of the hour that make it pass.
  const Chunk time = [&] {
    for (int minute = 0; minute < 60; ++minute) {
      for (int second = 0; second < 60; ++second) {
        const Chunk chunk{"tIME",
                          std::string("\x07\xe8\x05\x01\x0c", 5) + char(minute) + char(second),
                          true};
        if (depth_passes(with_first(chunk))) {
          return chunk;
        }
      }
    }
    return Chunk{};
  }();
  ASSERT_FALSE(time.type.empty()) << "no time of the hour gives a passing byte 24";

  struct Case {
    Chunk first;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      // Keyword of 7 letters and its NUL, then text starting with byte 8.
      {{"tEXt", std::string("Comment\0\x08 texte", 15), true},
       "News PNG header refused: tEXt: missing IHDR"},
      // Keyword of 5 letters, NUL, method 0: byte 24 is the second byte of the zlib stream, 1 for
      // a stored stream. The same shape for the profile.
      {{"zTXt", std::string("Title\0\0", 7) + testing::zlib_of("texte", 0), true},
       "News PNG header refused: zTXt: missing IHDR"},
      {{"iCCP", std::string("Photo\0\0", 7) + testing::zlib_of(std::string(128, 'p'), 0), true},
       "News PNG header refused: iCCP: missing IHDR"},
      {time, "News PNG header refused: tIME: missing IHDR"},
      // 2835 pixels a metre both ways: byte 24 is the unit, 1 (the metre).
      {{"pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9), true},
       "News PNG header refused: pHYs: missing IHDR"},
      // A private chunk, which nothing reads, all the same.
      {{"prVt", std::string(8, '\0') + "\x08", true},
       "News PNG header refused: prVt: missing IHDR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.type);
    const std::string png = with_first(c.first);
    // Checks that each shaped chunk really passes the bit-depth rule. Otherwise the case would
    // test the depth refusal instead of the header rule.
    ASSERT_TRUE(depth_passes(png)) << "byte 24 is " << int(static_cast<unsigned char>(png[24]));
    EXPECT_THAT(canonicalize(png, "image/png"), FailedWith(c.refusal));
  }
  // The bit-depth rule still comes first.
  std::string deep = with_first(cases[0].first);
  // 16 is a valid PNG depth but a refused one here. Planted at byte 24, it shows the depth refusal
  // wins over the missing-IHDR refusal.
  deep[24] = 16;
  EXPECT_THAT(canonicalize(deep, "image/png"), FailedWith("News PNG high bit depth refused"));
}

TEST(CanonicalizeJpeg, DecodesColourAndGreyToOpaqueRgba) {
  for (const JpegScans scans : {JpegScans::kBaseline, JpegScans::kProgressive}) {
    SCOPED_TRACE(scans == JpegScans::kBaseline ? "baseline" : "progressive");
    const JpegRecipe colour{48, 40, JpegColor::kRgb, scans};
    const Rgba source = make_pixels(colour.pattern, colour.width, colour.height);
    const Result<std::string> png = canonicalize(testing::write_jpeg(colour), "image/jpeg");
    ASSERT_THAT(png, Succeeded());
    const Rgba decoded = *testing::reference_decode_png(*png);
    ASSERT_EQ(decoded.width, 48u);
    ASSERT_EQ(decoded.height, 40u);
    // Alpha must be exactly 255 everywhere. Colour channels only have to be within 12 of the
    // source, since JPEG is lossy.
    for (std::size_t i = 0; i < decoded.pixels.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(decoded.pixels[i], 255) << i;
      } else {
        ASSERT_NEAR(decoded.pixels[i], source.pixels[i], 12) << i;  // lossy, smooth picture
      }
    }
    // The canonical PNG of a JPEG must itself be a fixed point when canonicalised again as PNG.
    EXPECT_EQ(canonicalize(*png, "image/png"), png);

    const Result<std::string> grey =
        canonicalize(testing::write_jpeg({31, 9, JpegColor::kGrey, scans}), "image/jpeg");
    ASSERT_THAT(grey, Succeeded());
    const Rgba grey_pixels = *testing::reference_decode_png(*grey);
    // A grey JPEG must come out with R, G and B equal in each pixel and alpha 255.
    for (std::size_t i = 0; i < grey_pixels.pixels.size(); i += 4) {
      ASSERT_EQ(grey_pixels.pixels[i], grey_pixels.pixels[i + 1]);
      ASSERT_EQ(grey_pixels.pixels[i], grey_pixels.pixels[i + 2]);
      ASSERT_EQ(grey_pixels.pixels[i + 3], 255);
    }
  }
}

TEST(CanonicalizeJpeg, RefusesWhatTheRulesRefuse) {
  const std::string good = testing::write_jpeg({64, 64});
  std::string corrupt = good;
  // Writes 20 pairs of 0xFF 0xD3 over the 40 bytes from the middle of the file.
  for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; i += 2) {
    corrupt[i] = '\xff';  // restart markers where none belong
    corrupt[i + 1] = '\xd3';
  }
  struct Case {
    const char* what;
    std::string jpeg;
    std::string refusal;
  };
  // CMYK and YCCK are refused before decoding. So are sizes over 4096 on either side, and the text
  // names the actual size. Header damage and damage in the data are told apart by their refusal
  // text.
  const std::vector<Case> cases = {
      {"CMYK", testing::write_jpeg({16, 16, JpegColor::kCmyk}),
       "News image non-8-bit color refused"},
      {"YCCK", testing::write_jpeg({16, 16, JpegColor::kYcck}),
       "News image non-8-bit color refused"},
      {"4097 x 1", testing::write_jpeg({4097, 1}),
       "News image limits refused: image 4097 x 1 exceeds the 4096 x 4096 limit"},
      {"1 x 4097", testing::write_jpeg({1, 4097}),
       "News image limits refused: image 1 x 4097 exceeds the 4096 x 4096 limit"},
      {"12-bit samples", testing::with_twelve_bit_samples(testing::write_jpeg({16, 16})),
       "News JPEG header refused: "},
      {"only the start", good.substr(0, 3), "News JPEG header refused: "},
      {"header cut", good.substr(0, 100), "News JPEG header refused: "},
      {"truncated", good.substr(0, good.size() * 2 / 3), "News image decoding refused: "},
      {"corrupt data", corrupt, "News image decoding refused: "},
      {"scan bomb",
       testing::write_jpeg({16, 16, JpegColor::kRgb, JpegScans::kOneScanPerCoefficient}),
       "News image decoding refused: progressive JPEG has more than 100 scans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<std::string> result = canonicalize(c.jpeg, "image/jpeg");
    if (c.refusal.ends_with(": ")) {
      EXPECT_THAT(result, FailedStartingWith(c.refusal));
      EXPECT_GT(result.error().size(), c.refusal.size());
    } else {
      EXPECT_THAT(result, FailedWith(c.refusal));
    }
  }
  // A grey image of one scan per coefficient has 64 scans: within the bound.
  EXPECT_THAT(canonicalize(testing::write_jpeg(
                               {16, 16, JpegColor::kGrey, JpegScans::kOneScanPerCoefficient}),
                           "image/jpeg"),
              Succeeded());
}

TEST(CanonicalizeWebp, DecodesLosslessExactlyAndLossyToOpaqueRgba) {
  Rgba alpha = make_pixels(Pattern::kAlphaRamp, 37, 21);
  // libwebp's lossless coder may change the colour of fully transparent pixels.
  alpha.pixels[3] = 1;
  const Result<std::string> lossless =
      canonicalize(testing::write_webp(alpha, WebpKind::kLosslessRgba), "image/webp");
  ASSERT_THAT(lossless, Succeeded());
  expect_canonical_of(*lossless, alpha);

  Rgba opaque = make_pixels(Pattern::kGradientNoise, 20, 30);
  const Result<std::string> rgb =
      canonicalize(testing::write_webp(opaque, WebpKind::kLosslessRgb), "image/webp");
  ASSERT_THAT(rgb, Succeeded());
  expect_canonical_of(*rgb, opaque);

  const Result<std::string> lossy =
      canonicalize(testing::write_webp(opaque, WebpKind::kLossy), "image/webp");
  ASSERT_THAT(lossy, Succeeded());
  const Rgba decoded = *testing::reference_decode_png(*lossy);
  // Lossy WebP here carries no alpha, so every pixel must come out opaque.
  for (std::size_t i = 3; i < decoded.pixels.size(); i += 4) {
    ASSERT_EQ(decoded.pixels[i], 255);
  }
}

TEST(CanonicalizeWebp, RefusesWhatTheRulesRefuse) {
  const std::string good =
      testing::write_webp(make_pixels(Pattern::kGradientNoise, 64, 64), WebpKind::kLossy);
  struct Case {
    const char* what;
    std::string webp;
    std::string refusal;
  };
  // Keeping only 12 bytes leaves just the RIFF header. Replacing bytes 12 to 15 breaks the first
  // chunk's tag.
  const std::vector<Case> cases = {
      {"animated", testing::animated_webp_header(16, 16), "News animated WebP refused"},
      {"4097 x 1",
       testing::write_webp(make_pixels(Pattern::kSolid, 4097, 1), WebpKind::kLosslessRgb),
       "News image limits refused: image 4097 x 1 exceeds the 4096 x 4096 limit"},
      {"only the RIFF header", good.substr(0, 12), "News WebP header refused: not enough data"},
      {"bad chunk", good.substr(0, 12) + "XXXX" + good.substr(16), "News WebP header refused: "},
      {"truncated", good.substr(0, good.size() - 40), "News image decoding refused: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<std::string> result = canonicalize(c.webp, "image/webp");
    if (c.refusal.ends_with(": ")) {
      EXPECT_THAT(result, FailedStartingWith(c.refusal));
    } else {
      EXPECT_THAT(result, FailedWith(c.refusal));
    }
  }
}

TEST(CanonicalizeImage, TheDeclaredTypeMustMatchTheMagic) {
  const std::string png = testing::write_png_fixture({4, 4, PNG_COLOR_TYPE_RGB, 8}).png;
  const std::string jpeg = testing::write_jpeg({8, 8});
  const std::string webp =
      testing::write_webp(make_pixels(Pattern::kSolid, 4, 4), WebpKind::kLosslessRgb);
  const std::string pad(32, '\0');
  struct Case {
    std::string bytes;
    std::string mime;
    ImageType type;
  };
  // The MIME type must match the magic exactly. "Image/PNG", "image/png; x" and "image/jpg" are
  // refused even for the right bytes. Every other recognised format is refused with the same text,
  // even when its own MIME type is given.
  const std::vector<Case> cases = {
      {png, "image/jpeg", ImageType::kPng},
      {png, "Image/PNG", ImageType::kPng},
      {png, "image/png; x", ImageType::kPng},
      {jpeg, "image/jpg", ImageType::kJpeg},
      {jpeg, "image/png", ImageType::kJpeg},
      {webp, "image/png", ImageType::kWebp},
      {"GIF89a" + pad, "image/gif", ImageType::kGif},
      {"GIF87a" + pad, "image/png", ImageType::kGif},
      {std::string("MM\x00\x2a", 4) + pad, "image/tiff", ImageType::kTiff},
      {std::string("II\x2a\x00", 4) + pad, "image/tiff", ImageType::kTiff},
      {"DDS " + pad, "image/png", ImageType::kDds},
      {"BM" + pad, "image/bmp", ImageType::kBmp},
      {std::string("\0\0\1\0", 4) + pad, "image/x-icon", ImageType::kIco},
      {"#?RADIANCE\n" + pad, "image/png", ImageType::kRadianceHdr},
      {std::string("\0\0\0\x1c", 4) + "ftypavif" + pad, "image/avif", ImageType::kAvif},
      {std::string("\0\0\1\0", 4) + "ftypavif" + pad, "image/avif", ImageType::kAvif},
      {"\x76\x2f\x31\x01" + pad, "image/png", ImageType::kOpenExr},
      {"qoif" + pad, "image/qoi", ImageType::kQoi},
      {"P1" + pad, "image/png", ImageType::kPnm},
      {"P7" + pad, "image/png", ImageType::kPnm},
      {"farbfeld" + pad, "image/png", ImageType::kFarbfeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(image_type_name(c.type)) + " as " + c.mime);
    EXPECT_EQ(recognise_image(c.bytes), c.type);
    EXPECT_THAT(canonicalize(c.bytes, c.mime), FailedWith("News image MIME or magic mismatch"));
  }
  // These are unknown: "P8", the PNG signature one byte short, a RIFF file with a bad form type, a
  // bare two-byte JPEG start, a single byte and SVG text. Each is refused as unknown magic before
  // the MIME type is compared.
  for (const std::string& unknown :
       {std::string("P8") + pad, std::string("\x89PNG\r\n\x1a", 7), std::string("RIFF1234WEBQ"),
        std::string("\xff\xd8"), std::string("x"), std::string("<svg/>")}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(recognise_image(unknown), ImageType::kUnknown);
    EXPECT_THAT(canonicalize(unknown, "image/png"), FailedWith("News image magic refused"));
  }
}

TEST(CanonicalizeImage, InputQuotasComeFirst) {
  const std::string png = testing::write_png_fixture({8, 8, PNG_COLOR_TYPE_RGB, 8}).png;
  // 4,194,304 bytes (4 MiB) is the largest single input accepted.
  constexpr std::size_t kMax = 4'194'304;
  // A private ancillary chunk pads the file to the exact size without changing the image.
  const std::string at_limit = testing::with_padding_chunk(png, kMax - png.size() - 12);
  ASSERT_EQ(at_limit.size(), kMax);
  const std::string over_limit = testing::with_padding_chunk(png, kMax - png.size() - 11);

  // An empty input is refused by the same input quota as an oversized one.
  EXPECT_THAT(canonicalize("", "image/png"), FailedWith("News image input quota refused"));
  EXPECT_THAT(canonicalize(over_limit, "image/png"), FailedWith("News image input quota refused"));
  ImageQuota quota;
  for (int i = 0; i < 3; ++i) {
    ASSERT_THAT(canonicalize_image(at_limit, "image/png", quota), Succeeded());
  }
  // Three inputs at the limit charge 12,582,912 bytes. Since one more byte is then refused, that
  // total is the cumulative input cap.
  EXPECT_EQ(quota.input_bytes, 3 * kMax);
  // Charged before anything else is looked at, even bytes that are no image at all.
  EXPECT_THAT(canonicalize_image("x", "image/png", quota),
              FailedWith("News cumulative input quota refused"));
}

// 4096 × 4096 = 16,777,216 pixels uses up the whole pixel quota, so even one more pixel is
// refused.
TEST(CanonicalizeImage, OneFullSizeImageTakesTheWholePixelQuota) {
  const std::string big =
      testing::write_png_fixture({4096, 4096, PNG_COLOR_TYPE_GRAY, 1, false, false, 1, false}).png;
  const std::string small = testing::write_png_fixture({1, 1, PNG_COLOR_TYPE_GRAY, 8}).png;
  ImageQuota quota;
  ASSERT_THAT(canonicalize_image(big, "image/png", quota), Succeeded());
  EXPECT_EQ(quota.pixels, 16'777'216u);
  EXPECT_THAT(canonicalize_image(small, "image/png", quota),
              FailedWith("News cumulative pixel quota refused"));
}

TEST(CanonicalizeImage, OutputQuotas) {
  const std::string png = testing::write_png_fixture({8, 8, PNG_COLOR_TYPE_RGB, 8}).png;
  const std::string canonical = *canonicalize(png, "image/png");

  // The run already produced its 12 MiB: this image is decoded, then refused.
  ImageQuota full{0, 12'582'912, 0};
  EXPECT_THAT(canonicalize_image(png, "image/png", full),
              FailedWith("News cumulative output quota refused"));
  // The 8 × 8 image's 64 pixels are charged before the output refusal, which shows the decoding
  // happened.
  EXPECT_EQ(full.pixels, 64u);

  // The room left is exactly this PNG, then one byte less.
  ImageQuota exact{0, 12'582'912 - canonical.size(), 0};
  // When the room left equals the PNG's size, it fits exactly and fills the output quota to the
  // cap.
  EXPECT_EQ(canonicalize_image(png, "image/png", exact), canonical);
  EXPECT_EQ(exact.output_bytes, 12'582'912u);
  ImageQuota short_by_one{0, 12'582'912 - canonical.size() + 1, 0};
  // With one byte too little room, the refusal comes from the bounded encoder buffer and is
  // reported inside the encoding refusal.
  EXPECT_THAT(canonicalize_image(png, "image/png", short_by_one),
              FailedWith("News canonical PNG encoding refused: News canonical PNG quota refused"));

  // Incompressible pixels from a small input: a palette of 256 colours indexed at random makes
  // a PNG of about one byte a pixel, and a canonical PNG of about four.
  const std::string palette =
      testing::write_png_fixture({1500, 1500, PNG_COLOR_TYPE_PALETTE, 8}).png;
  // Keeps the input under its own quota, so the refusal must come from output.
  ASSERT_LE(palette.size(), 4'194'304u);
  EXPECT_THAT(canonicalize(palette, "image/png"),
              FailedWith("News canonical PNG encoding refused: News canonical PNG quota refused"));
}

}  // namespace
}  // namespace tarnwhistle::news

namespace tarnwhistle::news {
namespace {

// A series of images through one workspace, larger and smaller ones, JPEG among PNG, a refusal
// that leaves a half-written PNG behind, gives each image exactly what it gets alone and charges
// the same quota.
TEST(CanonicalizeImage, AWorkspaceReusedAcrossImagesGivesEachImageItsOwnResult) {
  const std::string gradient =
      testing::libpng_encode_rgba(make_pixels(Pattern::kGradientNoise, 300, 200));
  // The 1500 × 1500 palette image is refused partway through encoding. The image after it must not
  // be affected by what that refusal leaves in the workspace. The gradient comes again at the end
  // to check the reused result against the first.
  const std::vector<std::pair<std::string, std::string>> series = {
      {gradient, "image/png"},
      {testing::write_png_fixture({9, 7, PNG_COLOR_TYPE_PALETTE, 4, false, true}).png,
       "image/png"},
      {testing::write_jpeg({64, 48}), "image/jpeg"},
      {testing::write_png_fixture({1500, 1500, PNG_COLOR_TYPE_PALETTE, 8}).png, "image/png"},
      {testing::libpng_encode_rgba(make_pixels(Pattern::kNoise, 100, 80)), "image/png"},
      {testing::write_png_fixture({33, 17, PNG_COLOR_TYPE_RGB_ALPHA, 8, true}).png, "image/png"},
      {gradient, "image/png"},
  };
  ImageWorkspace workspace;
  for (std::size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [image, mime] = series[i];
    ImageQuota alone_quota;
    const Result<std::string> alone = canonicalize_image(image, mime, alone_quota);
    ImageQuota reused_quota;
    // The workspace overload returns a view of its result, compared by content with the standalone
    // call's string. Both calls use fresh quotas, which must end up charged the same.
    const Result<std::string_view> reused =
        canonicalize_image(image, mime, reused_quota, workspace);
    ASSERT_EQ(reused.has_value(), alone.has_value());
    if (alone) {
      EXPECT_TRUE(*reused == *alone);
    } else {
      EXPECT_EQ(reused.error(), alone.error());
    }
    EXPECT_EQ(reused_quota.input_bytes, alone_quota.input_bytes);
    EXPECT_EQ(reused_quota.output_bytes, alone_quota.output_bytes);
    EXPECT_EQ(reused_quota.pixels, alone_quota.pixels);
  }
}

TEST(CanonicalizeImage, AnotherProcessReproducesTheCanonicalBytes) {
  tarnwhistle::testing::TempDir scratch;
  const std::vector<std::pair<const char*, std::string>> sources = {
      {"palette", testing::write_png_fixture({50, 40, PNG_COLOR_TYPE_PALETTE, 4, false, true}).png},
      {"jpeg", testing::write_jpeg({64, 48})},
      {"noise", testing::libpng_encode_rgba(make_pixels(Pattern::kNoise, 100, 80))},
      {"gradient", testing::libpng_encode_rgba(make_pixels(Pattern::kGradientNoise, 300, 200))},
  };
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    // JPEG files start with 0xFF 0xD8, and everything else here is PNG.
    const std::string mime = source.starts_with("\xff\xd8") ? "image/jpeg" : "image/png";
    const Result<std::string> canonical = canonicalize(source, mime);
    ASSERT_THAT(canonical, Succeeded());
    // The file holds the canonical PNG whatever the source type. So the child always reads a PNG,
    // as its "image/png" call needs.
    const auto input = scratch / (std::string(name) + ".png");
    const auto output = scratch / (std::string(name) + ".out");
    tarnwhistle::testing::write_file(input, *canonical);
    // The child canonicalises that PNG with a fresh quota in a separate process. Its output must
    // equal the canonical bytes, so no state of this process affects them.
    const tarnwhistle::testing::ProcessOutcome outcome = tarnwhistle::testing::run_process(
        TW_CANONICAL_PNG_CHILD, {input.string(), output.string()}, {});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_TRUE(tarnwhistle::testing::read_file(output) == *canonical);
  }
}

}  // namespace
}  // namespace tarnwhistle::news
