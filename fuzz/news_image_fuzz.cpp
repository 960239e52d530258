// Feeds arbitrary bytes to the image canonicaliser, declared with the MIME type their leading
// bytes call for so that the decoders themselves are reached. Whatever it returns must be
// canonical: given back as a PNG with a fresh quota it comes out as the very same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "news/canonicalize_image.h"
#include "news/image_magic.h"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string_view mime = news::accepted_mime(news::recognise_image(image));
  if (mime.empty()) {
    mime = "image/png";
  }
  news::ImageQuota quota;
  const Result<std::string> png = news::canonicalize_image(image, mime, quota);
  if (!png) {
    fuzzing::require(!png.error().empty());
    return 0;
  }
  fuzzing::require(quota.output_bytes == png->size() && quota.input_bytes == size);
  news::ImageQuota again_quota;
  const Result<std::string> again = news::canonicalize_image(*png, "image/png", again_quota);
  fuzzing::require(again.has_value() && *again == *png);
  return 0;
}
