// Recognises an image format from its leading bytes. Only PNG, JPEG and WebP are accepted; the
// other formats are known so that they are refused as a type mismatch, by name.
#pragma once

#include <string_view>

namespace tarnwhistle::news {

enum class ImageType {
  kUnknown,
  kPng,
  kJpeg,
  kWebp,
  kGif,
  kTiff,
  kDds,
  kBmp,
  kIco,
  kRadianceHdr,
  kAvif,
  kOpenExr,
  kQoi,
  kPnm,
  kFarbfeld,
};

[[nodiscard]] ImageType recognise_image(std::string_view bytes);

// "PNG", "JPEG", "WebP", "GIF", ... ("unknown" for kUnknown).
[[nodiscard]] std::string_view image_type_name(ImageType type);

// The MIME type an accepted type must be declared with; empty for every other type.
[[nodiscard]] std::string_view accepted_mime(ImageType type);

}  // namespace tarnwhistle::news
