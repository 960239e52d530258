// JPEG and WebP fixtures written by libjpeg-turbo's and libwebp's own encoders from synthetic
// pixels, and the few hand-made chunks no encoder writes on request (acTL, an animated VP8X).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "news/png_test_support.h"

namespace tarnwhistle::news::testing {

enum class JpegColor { kRgb, kGrey, kCmyk, kYcck };
enum class JpegScans {
  kBaseline,
  kProgressive,            // libjpeg's standard progression (about ten scans)
  kOneScanPerCoefficient,  // a valid progression of 1 + 3 x 63 scans
};

struct JpegRecipe {
  std::uint32_t width = 32;
  std::uint32_t height = 24;
  JpegColor color = JpegColor::kRgb;
  JpegScans scans = JpegScans::kBaseline;
  int quality = 95;
  Pattern pattern = Pattern::kGradient;
  const Rgba* pixels = nullptr;  // when set, these pixels (and their size) in place of the pattern
  bool arithmetic = false;       // arithmetic coding in place of Huffman coding
  int restart_rows = 0;          // a restart marker every this many rows of blocks (0: none)
};
std::string write_jpeg(const JpegRecipe& recipe);

// `jpeg` (baseline) relabelled as an extended sequential JPEG of 12-bit samples: what a 12-bit
// encoder's headers say, which this libjpeg-turbo cannot write.
std::string with_twelve_bit_samples(std::string_view jpeg);

enum class WebpKind { kLosslessRgba, kLosslessRgb, kLossy, kLossyRgba };
// The WebP of `image` (alpha dropped for kLosslessRgb and kLossy; kLossyRgba keeps it in an
// alpha chunk beside the lossy colours).
std::string write_webp(const Rgba& image, WebpKind kind);

// A WebP holding only a VP8X header that declares animation, then an ANIM chunk.
std::string animated_webp_header(std::uint32_t width, std::uint32_t height);

// `png` with an acTL chunk (one frame, endless) inserted just after IHDR, or just before IEND.
enum class ActlPlace { kBeforeImageData, kAfterImageData };
std::string with_actl(std::string_view png, ActlPlace place);

// `png` with a private ancillary chunk of `size` data bytes inserted after IHDR (to reach an
// exact file size without changing the image).
std::string with_padding_chunk(std::string_view png, std::size_t size);

}  // namespace tarnwhistle::news::testing
