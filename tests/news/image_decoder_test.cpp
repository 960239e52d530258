// The decoder interface below the canonicaliser: the PNG decoder's counting allocator holds libpng
// to the per-decode memory bound, and each decoder reports size and layout before decoding.
#include "news/image_decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <memory>
#include <vector>

#include "news/image_fixtures.h"
#include "support/result_matchers.h"

namespace tarnwhistle::news {
namespace {

using tarnwhistle::testing::FailedStartingWith;
using tarnwhistle::testing::Succeeded;

// The picture is 4096 × 2 RGBA at 8 bits, so a decoded row is 4096 × 4 = 16384 bytes. Only the
// third limit changes between the three opens, so each change in outcome follows from the memory
// bound alone.
TEST(PngDecoder, TheMemoryBoundIsEnforcedOnLibpngsOwnAllocations) {
  const testing::PngFixture wide =
      testing::write_png_fixture({4096, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8});
  // One byte per channel gives 4096 × 2 × 4 = 32768 bytes, the size the comparison with the
  // fixture's expected pixels needs.
  std::vector<std::uint8_t> rgba(4096 * 2 * 4);

  // The default bound leaves room for everything libpng needs.
  auto roomy = open_png_decoder(wide.png, {4096, 4096, 134'217'728});
  ASSERT_THAT(roomy, Succeeded());
  EXPECT_THAT((*roomy)->decode_rgba(rgba), Succeeded());
  EXPECT_TRUE(rgba == wide.expected.pixels);

  // Too little for the reader itself, then too little for the rows and the inflate window.
  EXPECT_THAT(open_png_decoder(wide.png, {4096, 4096, 256}),
              FailedStartingWith("News PNG header refused: "));
  // At 24 KiB the open succeeds, so reading the header stays inside the bound and the refusal is
  // left to decode_rgba.
  auto tight = open_png_decoder(wide.png, {4096, 4096, 24 * 1024});
  ASSERT_THAT(tight, Succeeded());
  // A refused decode is an empty result; what the buffer holds afterwards is not checked.
  EXPECT_FALSE((*tight)->decode_rgba(rgba).has_value());
}

// Per the expected layouts, a tRNS chunk adds alpha to the reported layout: grey becomes
// kGreyAlpha, and palette becomes kRgba instead of kRgb. A palette reports its expanded colours,
// and a CMYK JPEG reports kOther. Every layout is known before any pixel is decoded.
TEST(ImageDecoders, ReportSizeAndLayoutBeforeDecoding) {
  struct Case {
    const char* what;
    // The open's result is kept whole, so a refused open is reported inside its own case's trace,
    // not while the table is being built.
    Result<std::unique_ptr<ImageDecoder>> decoder;
    std::uint32_t width;
    std::uint32_t height;
    PixelLayout layout;
  };
  // The same limits apply to every PNG case; the JPEG and WebP opens take their own arguments.
  const DecodeLimits limits{4096, 4096, 134'217'728};
  std::vector<Case> cases;
  cases.push_back(
      {"grey png",
       open_png_decoder(testing::write_png_fixture({5, 3, PNG_COLOR_TYPE_GRAY, 4}).png, limits), 5,
       3, PixelLayout::kGrey});
  cases.push_back(
      {"grey tRNS png",
       open_png_decoder(testing::write_png_fixture({5, 3, PNG_COLOR_TYPE_GRAY, 8, false, true}).png,
                        limits),
       5, 3, PixelLayout::kGreyAlpha});
  cases.push_back(
      {"palette png",
       open_png_decoder(testing::write_png_fixture({5, 3, PNG_COLOR_TYPE_PALETTE, 2}).png, limits),
       5, 3, PixelLayout::kRgb});
  cases.push_back(
      {"palette tRNS png",
       open_png_decoder(
           testing::write_png_fixture({5, 3, PNG_COLOR_TYPE_PALETTE, 2, false, true}).png, limits),
       5, 3, PixelLayout::kRgba});
  cases.push_back({"grey jpeg",
                   open_jpeg_decoder(testing::write_jpeg({7, 2, testing::JpegColor::kGrey}), 100),
                   7, 2, PixelLayout::kGrey});
  cases.push_back({"colour jpeg", open_jpeg_decoder(testing::write_jpeg({7, 2}), 100), 7, 2,
                   PixelLayout::kRgb});
  cases.push_back({"cmyk jpeg",
                   open_jpeg_decoder(testing::write_jpeg({7, 2, testing::JpegColor::kCmyk}), 100),
                   7, 2, PixelLayout::kOther});
  cases.push_back({"webp rgba",
                   open_webp_decoder(
                       testing::write_webp(testing::make_pixels(testing::Pattern::kAlphaRamp, 6, 4),
                                           testing::WebpKind::kLosslessRgba)),
                   6, 4, PixelLayout::kRgba});
  cases.push_back(
      {"webp rgb",
       open_webp_decoder(testing::write_webp(testing::make_pixels(testing::Pattern::kSolid, 6, 4),
                                             testing::WebpKind::kLossy)),
       6, 4, PixelLayout::kRgb});
  // SCOPED_TRACE puts the case's name on every failure message. ASSERT_THAT ends the whole test at
  // the first case whose open failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_THAT(c.decoder, Succeeded());
    EXPECT_EQ((*c.decoder)->width(), c.width);
    EXPECT_EQ((*c.decoder)->height(), c.height);
    EXPECT_EQ((*c.decoder)->layout(), c.layout);
  }
}

}  // namespace
}  // namespace tarnwhistle::news
