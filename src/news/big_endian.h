// Big-endian integers as the PNG format writes and reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwhistle::news {

// Four bytes, most significant first; the view stays valid as long as the returned object.
struct BigEndianU32 {
  std::array<char, 4> bytes;
  operator std::string_view() const { return {bytes.data(), bytes.size()}; }  // NOLINT
};

[[nodiscard]] inline BigEndianU32 big_endian_u32(std::uint32_t value) {
  return {{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
           static_cast<char>(value >> 8), static_cast<char>(value)}};
}

[[nodiscard]] inline std::uint32_t read_big_endian_u32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace tarnwhistle::news
