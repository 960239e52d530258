// Every setting that decides the canonical PNG bytes, in one place. Changing any of them (or the
// zlib version's deflate output) changes the canonical form, and caches written before the change
// are refused at start-up until the next refresh; the golden bytes in the tests make that visible.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>

namespace tarnwhistle::news {

enum class PngFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

struct CanonicalPngSettings {
  // The adaptive filter tries these in turn and keeps the smallest sum of absolute values of the
  // filtered bytes read as signed 8-bit numbers; a later filter wins a tie; a sum of 0 stops.
  static constexpr std::array<PngFilter, 4> kFilterOrder = {PngFilter::kUp, PngFilter::kSub,
                                                            PngFilter::kAverage, PngFilter::kPaeth};
  // zlib's fastest single-pass setting, finished once.
  static constexpr int kZlibLevel = 1;
  static constexpr int kZlibWindowBits = 15;
  static constexpr int kZlibMemoryLevel = 8;
  static constexpr int kZlibStrategy = Z_DEFAULT_STRATEGY;
  // Stored deflate blocks of the fallback hold at most this many bytes each.
  static constexpr std::uint32_t kStoredBlockBytes = 65'535;
  // Bytes per pixel: 8-bit RGBA.
  static constexpr std::uint32_t kBytesPerPixel = 4;
};

}  // namespace tarnwhistle::news
