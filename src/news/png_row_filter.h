// The adaptive PNG row filter of the canonical encoder. Each filter is one flat loop over the
// row with no dependence between bytes, so the compiler turns it into vector code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "news/canonical_png_settings.h"

namespace tarnwhistle::news {

class PngRowFilter {
 public:
  // For rows of `row_bytes` bytes (width x 4).
  explicit PngRowFilter(std::size_t row_bytes);

  // Filters `row` against `previous` (all zero for the first row) with the filter the settings
  // choose, and gives the filter-type byte followed by the filtered row (row_bytes + 1 bytes),
  // valid until the next call.
  [[nodiscard]] const std::uint8_t* filter(const std::uint8_t* row, const std::uint8_t* previous);

  [[nodiscard]] const std::uint8_t* zero_row() const { return zero_.get(); }

 private:
  std::size_t row_bytes_;
  std::unique_ptr<std::uint8_t[]> zero_;
  // One candidate per filter: the type byte, then the filtered row.
  std::unique_ptr<std::uint8_t[]> candidates_[CanonicalPngSettings::kFilterOrder.size()];
};

}  // namespace tarnwhistle::news
