#include "common/uuid.h"

#include <string_view>

#include "common/hex.h"

namespace tarnwhistle {

std::string format_uuid_v4(std::array<std::uint8_t, 16> random) {
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0f) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3f) | 0x80);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

}  // namespace tarnwhistle
