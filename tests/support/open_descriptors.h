// The number of descriptors this process holds open, for tests that show a call leaves none behind.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tarnwhistle::testing {

[[nodiscard]] inline std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace tarnwhistle::testing
