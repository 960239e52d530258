// Feeds arbitrary bytes to the image canonicaliser, declared with the MIME type their leading
// bytes call for so that the decoders themselves are reached. A PNG's chunk checksums are
// recomputed first: libpng refuses a chunk whose checksum is wrong, so without this nearly every
// mutation would end there instead of in the chunk parsers and the image data. Pictures above
// 512 x 512 pixels are refused by the run's pixel quota before they are decoded, so that one
// input stays well inside the smoke run's time-out under the sanitizers. Whatever the
// canonicaliser returns must be canonical: given back as a PNG with a fresh quota it comes out as
// the very same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "news/big_endian.h"
#include "news/canonicalize_image.h"
#include "news/image_magic.h"

using namespace tarnwhistle;

namespace {

constexpr std::uint64_t kMaxPixels = 512 * 512;

// Rewrites the checksum of every whole chunk after the signature; stops at the first chunk that
// runs past the end.
void repair_chunk_checksums(std::string& png) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!png.starts_with(kSignature)) {
    return;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(png.data());
  std::size_t at = kSignature.size();
  while (png.size() - at >= 12) {
    const std::uint32_t length = news::read_big_endian_u32(bytes + at);
    if (png.size() - at - 12 < length) {
      return;
    }
    const auto crc = static_cast<std::uint32_t>(crc32(0, bytes + at + 4, length + 4));
    png.replace(at + 8 + length, 4, news::big_endian_u32(crc));
    at += 12 + std::size_t{length};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  repair_chunk_checksums(image);
  std::string_view mime = news::accepted_mime(news::recognise_image(image));
  if (mime.empty()) {
    mime = "image/png";
  }
  news::ImageQuota quota;
  quota.pixels = news::ImageLimits::kMaxRunPixels - kMaxPixels;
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
