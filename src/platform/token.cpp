// Tokens from the platform's random source; the same on every platform.
#include <array>

#include "common/uuid.h"
#include "platform/random.h"

namespace tarnwhistle::platform {

Result<std::string> new_token() {
  std::array<std::uint8_t, 16> random{};
  TW_TRY(random_bytes(random));
  return format_uuid_v4(random);
}

}  // namespace tarnwhistle::platform
