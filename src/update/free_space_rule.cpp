/*
 * Implements the header's two free-space checks. Each sum saturates at the largest 64-bit value,
 * so a huge size gives a bound that no free count can exceed.
 */
#include "update/free_space_rule.h"

#include <limits>

namespace tarnwhistle::update_core {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}

}  // namespace

bool target_space_suffices(std::uint64_t free, std::uint64_t size) {
  // Doubling would wrap for any size from 2^63 up, so such sizes are refused before the
  // multiplication.
  if (size >= (std::uint64_t{1} << 63)) {
    return false;
  }
  return free > saturating_add(2 * size, kFreeSpaceMargin);
}

bool staging_space_suffices(std::uint64_t free, std::uint64_t size) {
  return free > saturating_add(size, kFreeSpaceMargin);
}

}  // namespace tarnwhistle::update_core
