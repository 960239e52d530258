// Byte ranges of the entries of an archive, and the test that no two share a byte: the guard
// against overlapping-entry archives, where one small piece of data is counted many times.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwhistle::safe_zip {

// From an entry's local header offset to just past its data or its data descriptor.
struct EntryRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// True when, for the ranges sorted by start, every range ends at or before the start of the
// next one. Touching ranges pass.
[[nodiscard]] bool ranges_disjoint(std::span<const EntryRange> sorted);

}  // namespace tarnwhistle::safe_zip
