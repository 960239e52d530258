/*
 * Turns one image into canonical PNG bytes through a fixed sequence of gates, each ending the call
 * on its first refusal. The input and pixel counters in the shared quota are charged before their
 * check, so a refused image leaves them charged. The type comes from the leading bytes and must
 * agree with the declared MIME. A decoder chosen by that type reads the headers, then the pixels
 * go into the workspace's reusable buffer. The canonical encoder then writes them under whatever
 * output quota is left.
 */
#include "news/canonicalize_image.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "news/bounded_png_buffer.h"
#include "news/canonical_png.h"
#include "news/image_decoder.h"
#include "news/image_magic.h"
#include "release/check.h"

namespace tarnwhistle::news {
namespace {

using release::ensure;
using Limits = ImageLimits;

// The same limits go to the PNG opener and to every decoder's apply_limits, so all three formats
// are held to one bound on width, height and decoder allocation.
constexpr DecodeLimits kDecodeLimits{Limits::kMaxSide, Limits::kMaxSide,
                                     Limits::kMaxDecodeAllocation};

// Only called after accepted_mime matched, which holds just for these three types, so the default
// branch is not reached from canonicalize_image.
Result<std::unique_ptr<ImageDecoder>> open_decoder(ImageType type, std::string_view image) {
  switch (type) {
    case ImageType::kPng:
      return open_png_decoder(image, kDecodeLimits);
    case ImageType::kJpeg:
      return open_jpeg_decoder(image, Limits::kMaxJpegScans);
    case ImageType::kWebp:
      return open_webp_decoder(image);
    default:
      return fail("News image MIME or magic mismatch");
  }
}

}  // namespace

Result<std::string> canonicalize_image(std::string_view image, std::string_view mime,
                                       ImageQuota& quota) {
  // A fresh workspace per call, so nothing is reused; the canonical bytes are moved out as the
  // owned result.
  ImageWorkspace workspace;
  TW_TRY(canonicalize_image(image, mime, quota, workspace));
  return std::move(workspace.canonical);
}

Result<std::string_view> canonicalize_image(std::string_view image, std::string_view mime,
                                            ImageQuota& quota, ImageWorkspace& workspace) {
  TW_TRY(ensure(!image.empty() && image.size() <= Limits::kMaxImageBytes,
                "News image input quota refused"));
  // Charged before the comparison, so a refused image still counts against the run's input total.
  quota.input_bytes += image.size();
  TW_TRY(ensure(quota.input_bytes <= Limits::kMaxRunInputBytes,
                "News cumulative input quota refused"));

  const ImageType type = recognise_image(image);
  TW_TRY(ensure(type != ImageType::kUnknown, "News image magic refused"));
  const std::string_view expected_mime = accepted_mime(type);
  TW_TRY(
      ensure(!expected_mime.empty() && mime == expected_mime, "News image MIME or magic mismatch"));

  TW_ASSIGN_OR_RETURN(const std::unique_ptr<ImageDecoder> decoder, open_decoder(type, image));
  TW_TRY_WRAP(decoder->apply_limits(kDecodeLimits), "News image limits refused: {}");
  const std::uint32_t width = decoder->width();
  const std::uint32_t height = decoder->height();
  TW_TRY(
      ensure(width >= 1 && width <= Limits::kMaxSide && height >= 1 && height <= Limits::kMaxSide,
             "News image dimensions refused"));
  // 64-bit product, so the multiplication of two 32-bit sides cannot wrap before being added to
  // the run total.
  quota.pixels += std::uint64_t{width} * height;
  TW_TRY(ensure(quota.pixels <= Limits::kMaxRunPixels, "News cumulative pixel quota refused"));
  TW_TRY(ensure(decoder->layout() != PixelLayout::kOther, "News image non-8-bit color refused"));

  const std::span<std::uint8_t> pixels = workspace.pixels.hold(std::size_t{width} * height * 4);
  TW_TRY_WRAP(decoder->decode_rgba(pixels), "News image decoding refused: {}");

  // Strictly below the run limit, so the subtraction just after it cannot wrap and the buffer's
  // limit is at least 1; for example, 900 left of a 1000 limit with a larger per-PNG cap gives
  // 100.
  TW_TRY(ensure(quota.output_bytes < Limits::kMaxRunOutputBytes,
                "News cumulative output quota refused"));
  const std::uint64_t limit =
      std::min(Limits::kMaxRunOutputBytes - quota.output_bytes, Limits::kMaxPngBytes);
  // The buffer borrows workspace.canonical's memory and gives it back on the next line before the
  // status is looked at, so the allocation is kept for the next call even when encoding is
  // refused.
  BoundedPngBuffer buffer(limit, std::move(workspace.canonical));
  const Status encoded = encode_canonical_png(pixels, width, height, buffer, workspace.idat);
  workspace.canonical = buffer.take_bytes();
  TW_TRY_WRAP(encoded, "News canonical PNG encoding refused: {}");
  // Charged only after a successful encode, with the bytes actually written.
  quota.output_bytes += workspace.canonical.size();
  return std::string_view(workspace.canonical);
}

}  // namespace tarnwhistle::news
