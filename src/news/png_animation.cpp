/*
 * Decides animation by walking chunk framing from the signature until IDAT or acTL, whichever
 * comes first.
 */
#include "news/png_animation.h"

#include "news/big_endian.h"

namespace tarnwhistle::news {

Result<bool> png_declares_animation(std::string_view png) {
  constexpr std::size_t kSignatureBytes = 8;
  constexpr std::size_t kFrameBytes = 12;  // length, type, CRC
  const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
  std::size_t at = kSignatureBytes;
  while (true) {
    // Also catches data shorter than the signature, before subtracting.
    if (png.size() < at || png.size() - at < kFrameBytes) {
      return fail("chunk list ends before the image data");
    }
    const std::uint64_t length = read_big_endian_u32(bytes + at);
    const std::string_view type = png.substr(at + 4, 4);
    if (type == "IDAT") {
      return false;
    }
    if (type == "acTL") {
      return true;
    }
    // Compared against the remaining size, so `at + length` cannot overflow.
    if (png.size() - at - kFrameBytes < length) {
      return fail("chunk runs past the end of the file");
    }
    at += kFrameBytes + length;
  }
}

}  // namespace tarnwhistle::news
