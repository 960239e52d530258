// Built with -O3 (see CMakeLists.txt) so that these loops are vectorised.
#include "news/png_row_filter.h"

#include <cstdlib>

namespace tarnwhistle::news {
namespace {

constexpr std::size_t kBpp = CanonicalPngSettings::kBytesPerPixel;

// |v| of a filtered byte read as a signed 8-bit number.
inline std::uint32_t magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

std::uint32_t filter_up(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict up,
                        std::uint8_t* __restrict out, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(cur[i] - up[i]);
    out[i] = v;
    sum += magnitude(v);
  }
  return sum;
}

std::uint32_t filter_sub(const std::uint8_t* __restrict cur, std::uint8_t* __restrict out,
                         std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kBpp; ++i) {
    out[i] = cur[i];
    sum += magnitude(cur[i]);
  }
  for (std::size_t i = kBpp; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(cur[i] - cur[i - kBpp]);
    out[i] = v;
    sum += magnitude(v);
  }
  return sum;
}

std::uint32_t filter_average(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict up,
                             std::uint8_t* __restrict out, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kBpp; ++i) {
    const auto v = static_cast<std::uint8_t>(cur[i] - (up[i] >> 1));
    out[i] = v;
    sum += magnitude(v);
  }
  for (std::size_t i = kBpp; i < n; ++i) {
    const auto predictor = static_cast<std::uint8_t>(
        (static_cast<std::uint32_t>(cur[i - kBpp]) + static_cast<std::uint32_t>(up[i])) >> 1);
    const auto v = static_cast<std::uint8_t>(cur[i] - predictor);
    out[i] = v;
    sum += magnitude(v);
  }
  return sum;
}

// The Paeth predictor of the PNG standard, without branches.
inline std::uint8_t paeth(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int32_t pa = std::abs(b - c);
  const std::int32_t pb = std::abs(a - c);
  const std::int32_t pc = std::abs(a + b - 2 * c);
  const std::int32_t b_or_c = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : b_or_c);
}

std::uint32_t filter_paeth(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict up,
                           std::uint8_t* __restrict out, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kBpp; ++i) {
    // With no left neighbour the predictor is the byte above.
    const auto v = static_cast<std::uint8_t>(cur[i] - paeth(0, up[i], 0));
    out[i] = v;
    sum += magnitude(v);
  }
  for (std::size_t i = kBpp; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(cur[i] - paeth(cur[i - kBpp], up[i], up[i - kBpp]));
    out[i] = v;
    sum += magnitude(v);
  }
  return sum;
}

std::uint32_t apply(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* up,
                    std::uint8_t* out, std::size_t n) {
  switch (filter) {
    case PngFilter::kSub:
      return filter_sub(cur, out, n);
    case PngFilter::kUp:
      return filter_up(cur, up, out, n);
    case PngFilter::kAverage:
      return filter_average(cur, up, out, n);
    case PngFilter::kPaeth:
      return filter_paeth(cur, up, out, n);
    case PngFilter::kNone:
      break;
  }
  std::abort();  // the settings list only the four filters above
}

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
    const std::uint32_t sum = apply(CanonicalPngSettings::kFilterOrder[k], row, previous,
                                    candidates_[k].get() + 1, row_bytes_);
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
