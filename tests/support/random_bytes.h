// Pseudo-random bytes from a fixed seed: bodies and files whose content must not be all one byte,
// the same in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace tarnwhistle::testing {

[[nodiscard]] inline std::string random_bytes(std::size_t size, std::uint64_t seed = 1) {
  std::mt19937_64 generator(seed + size);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(generator());
  }
  return bytes;
}

}  // namespace tarnwhistle::testing
