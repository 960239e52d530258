// Neighbour test over sorted entry ranges.
#include "safe_zip/entry_ranges.h"

namespace tarnwhistle::safe_zip {

bool ranges_disjoint(std::span<const EntryRange> sorted) {
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i - 1].end > sorted[i].start) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnwhistle::safe_zip
