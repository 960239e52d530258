/*
 * Builds the refusal texts of the image stages, each a fixed prefix naming the stage followed by
 * its cause, and checks decoded sides against the decode limits.
 */
#include <fmt/format.h>

#include "news/image_decoder.h"

namespace tarnwhistle::news {

std::string png_header_refused(std::string_view cause) {
  return wrap_text("News PNG header refused: {}", cause);
}
std::string jpeg_header_refused(std::string_view cause) {
  return wrap_text("News JPEG header refused: {}", cause);
}
std::string webp_header_refused(std::string_view cause) {
  return wrap_text("News WebP header refused: {}", cause);
}
std::string png_animation_invalid(std::string_view cause) {
  return wrap_text("News PNG animation invalid: {}", cause);
}
std::string image_limits_refused(std::string_view cause) {
  return wrap_text("News image limits refused: {}", cause);
}
std::string image_decoding_refused(std::string_view cause) {
  return wrap_text("News image decoding refused: {}", cause);
}
std::string canonical_png_encoding_refused(std::string_view cause) {
  return wrap_text("News canonical PNG encoding refused: {}", cause);
}

// A side equal to its limit passes and only a larger one fails: with a max_width of 4096, width
// 4096 is accepted and 4097 refused, the message naming both sizes.
Status check_sides(std::uint32_t width, std::uint32_t height, const DecodeLimits& limits) {
  if (width > limits.max_width || height > limits.max_height) {
    return fail(fmt::format("image {} x {} exceeds the {} x {} limit", width, height,
                            limits.max_width, limits.max_height));
  }
  return {};
}

}  // namespace tarnwhistle::news
