// The canonical PNG encoder: 8-bit RGBA pixels in, one fixed PNG form out (signature, IHDR, one
// IDAT, IEND; nothing else), the same bytes for the same pixels in every process, so a canonical
// PNG decoded and encoded again reproduces itself.
//
// Flow: signature -> IHDR -> rows filtered adaptively (canonical_png_settings.h) and deflated one
// by one at zlib level 1 -> the stored form instead when it is shorter -> IDAT -> IEND, each
// write bounded by the buffer's limit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "news/bounded_png_buffer.h"

namespace tarnwhistle::news {

// Encodes `rgba` (width x height x 4 bytes, rows top to bottom, each pixel R, G, B, A) into
// `buffer`. The caller guarantees 1 <= width, height <= 4096 and the pixel count. Fails with the
// buffer's "News canonical PNG quota refused" when the PNG does not fit its limit; whatever it
// wrote before is the caller's to drop.
[[nodiscard]] Status encode_canonical_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, BoundedPngBuffer& buffer);

// The same, with the deflated rows built in `idat`, whose memory is reused from call to call
// (its content afterwards is unspecified).
[[nodiscard]] Status encode_canonical_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, BoundedPngBuffer& buffer,
                                          std::string& idat);

// Size of a zlib stream of `raw_bytes` bytes in stored deflate blocks of the settings' size.
[[nodiscard]] std::uint64_t stored_zlib_size(std::uint64_t raw_bytes);

}  // namespace tarnwhistle::news
