// Built with -O3 (see CMakeLists.txt) so that these loops are vectorised.
#include "news/png_row_filter.h"

#include <algorithm>
#include <cstdlib>

namespace tarnwhistle::news {
namespace {

constexpr std::size_t kBpp = CanonicalPngSettings::kBytesPerPixel;

// |v| of a filtered byte read as a signed 8-bit number.
inline std::uint32_t magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The Paeth predictor of the PNG standard, without branches.
inline std::uint8_t paeth(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int32_t pa = std::abs(b - c);
  const std::int32_t pb = std::abs(a - c);
  const std::int32_t pc = std::abs(a + b - 2 * c);
  const std::int32_t b_or_c = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : b_or_c);
}

// The predictor of byte i from its left neighbour a, the byte above b and the one above-left c
// (a and c are 0 in the first pixel).
template <PngFilter F>
inline std::uint8_t predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if constexpr (F == PngFilter::kSub) {
    return a;
  } else if constexpr (F == PngFilter::kUp) {
    return b;
  } else if constexpr (F == PngFilter::kAverage) {
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(a) + b) >> 1);
  } else {
    return paeth(a, b, c);
  }
}

// Filters bytes [begin, end) of the row and gives the sum of their magnitudes. The loop past the
// first pixel has no dependence between iterations, so it is vectorised.
template <PngFilter F>
std::uint32_t filter_range(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict up,
                           std::uint8_t* __restrict out, std::size_t begin, std::size_t end) {
  std::uint32_t sum = 0;
  std::size_t i = begin;
  for (; i < end && i < kBpp; ++i) {
    const auto v = static_cast<std::uint8_t>(cur[i] - predict<F>(0, up[i], 0));
    out[i] = v;
    sum += magnitude(v);
  }
  for (; i < end; ++i) {
    const auto v =
        static_cast<std::uint8_t>(cur[i] - predict<F>(cur[i - kBpp], up[i], up[i - kBpp]));
    out[i] = v;
    sum += magnitude(v);
  }
  return sum;
}

std::uint32_t apply(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* up,
                    std::uint8_t* out, std::size_t begin, std::size_t end) {
  switch (filter) {
    case PngFilter::kSub:
      return filter_range<PngFilter::kSub>(cur, up, out, begin, end);
    case PngFilter::kUp:
      return filter_range<PngFilter::kUp>(cur, up, out, begin, end);
    case PngFilter::kAverage:
      return filter_range<PngFilter::kAverage>(cur, up, out, begin, end);
    case PngFilter::kPaeth:
      return filter_range<PngFilter::kPaeth>(cur, up, out, begin, end);
    case PngFilter::kNone:
      break;
  }
  std::abort();  // the settings list only the four filters above
}

// A candidate is filtered in blocks of this many bytes, and dropped as soon as its running sum
// passes the best so far: it can no longer win, since only an equal or smaller sum does.
constexpr std::size_t kBlockBytes = 4096;

}  // namespace

PngRowFilter::PngRowFilter(std::size_t row_bytes)
    : row_bytes_(row_bytes), zero_(std::make_unique<std::uint8_t[]>(row_bytes)) {
  for (std::size_t k = 0; k < CanonicalPngSettings::kFilterOrder.size(); ++k) {
    candidates_[k] = std::make_unique_for_overwrite<std::uint8_t[]>(row_bytes + 1);
    candidates_[k][0] = static_cast<std::uint8_t>(CanonicalPngSettings::kFilterOrder[k]);
  }
}

const std::uint8_t* PngRowFilter::filter(const std::uint8_t* row, const std::uint8_t* previous) {
  std::size_t best = 0;
  std::uint32_t best_sum = 0;
  for (std::size_t k = 0; k < CanonicalPngSettings::kFilterOrder.size(); ++k) {
    std::uint32_t sum = 0;
    bool beaten = false;
    for (std::size_t begin = 0; begin < row_bytes_ && !beaten; begin += kBlockBytes) {
      sum += apply(CanonicalPngSettings::kFilterOrder[k], row, previous, candidates_[k].get() + 1,
                   begin, std::min(row_bytes_, begin + kBlockBytes));
      beaten = k != 0 && sum > best_sum;
    }
    if (beaten) {
      continue;
    }
    if (k == 0 || sum <= best_sum) {
      best = k;
      best_sum = sum;
    }
    if (sum == 0) {
      break;
    }
  }
  return candidates_[best].get();
}

}  // namespace tarnwhistle::news
