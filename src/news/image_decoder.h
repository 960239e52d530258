// The one small interface behind which the PNG, JPEG and WebP decoders sit. A decoder is created
// from the whole image (reading its headers), then told the limits, asked for its size and
// layout, and finally decodes straight into 8-bit RGBA, never gamma-converted.
//
// Each backend keeps the library calls that may jump (setjmp/longjmp error handling) inside small
// C-style functions whose frames hold no C++ object, so no destructor is ever skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::news {

// The decoded samples before conversion to RGBA; kOther is any layout that is not 8-bit grey,
// grey with alpha, RGB or RGBA (CMYK, 16-bit, ...), which is refused.
enum class PixelLayout { kGrey, kGreyAlpha, kRgb, kRgba, kOther };

struct DecodeLimits {
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  std::uint64_t max_allocation = 0;
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;

  // Refuses an image larger than the limits in either direction and bounds the decoder's memory;
  // the error is the decoder's description.
  [[nodiscard]] virtual Status apply_limits(const DecodeLimits& limits) = 0;
  [[nodiscard]] virtual std::uint32_t width() const = 0;
  [[nodiscard]] virtual std::uint32_t height() const = 0;
  [[nodiscard]] virtual PixelLayout layout() const = 0;
  // Decodes the pixels into `rgba` (width x height x 4 bytes), converted as the layout says:
  // grey g to (g, g, g, 255), grey with alpha to (g, g, g, a), RGB to (r, g, b, 255). Corrupt or
  // truncated data fails with the decoder's description.
  [[nodiscard]] virtual Status decode_rgba(std::span<std::uint8_t> rgba) = 0;
};

// Each creator reads the headers and fails with the whole refusal text of its format.
//
// PNG: "News PNG high bit depth refused" (shorter than 25 bytes, or a bit depth other than 1, 2,
// 4, 8), "News PNG header refused: {}" (headers, or a side above the limits), "News PNG animation
// invalid: {}", "News animated PNG refused". The limits are applied here already.
[[nodiscard]] Result<std::unique_ptr<ImageDecoder>> open_png_decoder(std::string_view bytes,
                                                                     const DecodeLimits& limits);
// JPEG: "News JPEG header refused: {}".
[[nodiscard]] Result<std::unique_ptr<ImageDecoder>> open_jpeg_decoder(std::string_view bytes,
                                                                      int max_scans);
// WebP: "News WebP header refused: {}", "News animated WebP refused".
[[nodiscard]] Result<std::unique_ptr<ImageDecoder>> open_webp_decoder(std::string_view bytes);

// The system's texts around a component's description.
[[nodiscard]] std::string png_header_refused(std::string_view cause);
[[nodiscard]] std::string jpeg_header_refused(std::string_view cause);
[[nodiscard]] std::string webp_header_refused(std::string_view cause);
[[nodiscard]] std::string png_animation_invalid(std::string_view cause);
[[nodiscard]] std::string image_limits_refused(std::string_view cause);
[[nodiscard]] std::string image_decoding_refused(std::string_view cause);
[[nodiscard]] std::string canonical_png_encoding_refused(std::string_view cause);

// "image W x H exceeds the WxH limit" when a side is above the limits.
[[nodiscard]] Status check_sides(std::uint32_t width, std::uint32_t height,
                                 const DecodeLimits& limits);

}  // namespace tarnwhistle::news
