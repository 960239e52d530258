// The WebP backend on libwebp's decoding API, which reports failures as status codes.
#include <webp/decode.h>

#include "news/image_decoder.h"

namespace tarnwhistle::news {
namespace {

std::string_view status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
  }
  return "unknown status";
}

class WebpDecoder final : public ImageDecoder {
 public:
  WebpDecoder(std::string_view bytes, const WebPBitstreamFeatures& features)
      : bytes_(bytes), features_(features) {}

  Status apply_limits(const DecodeLimits& limits) override {
    return check_sides(width(), height(), limits);
  }
  std::uint32_t width() const override { return static_cast<std::uint32_t>(features_.width); }
  std::uint32_t height() const override { return static_cast<std::uint32_t>(features_.height); }
  PixelLayout layout() const override {
    return features_.has_alpha ? PixelLayout::kRgba : PixelLayout::kRgb;
  }

  Status decode_rgba(std::span<std::uint8_t> rgba) override {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
      return fail("libwebp version mismatch");
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = static_cast<int>(width() * 4);
    config.output.u.RGBA.size = rgba.size();
    const VP8StatusCode status =
        WebPDecode(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
      return fail(status_text(status));
    }
    return {};
  }

 private:
  std::string_view bytes_;
  WebPBitstreamFeatures features_;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>> open_webp_decoder(std::string_view bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features);
  if (status != VP8_STATUS_OK) {
    return fail(webp_header_refused(status_text(status)));
  }
  if (features.has_animation) {
    return fail("News animated WebP refused");
  }
  return std::make_unique<WebpDecoder>(bytes, features);
}

}  // namespace tarnwhistle::news
