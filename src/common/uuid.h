// UUID version 4 tokens, the form of every token, challenge and operation identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarnwhistle {

// Sets the version (4) and variant (10xx) bits of 16 random bytes and writes them as 32
// lower-case hexadecimal characters without hyphens. The bytes come from
// platform::random_bytes.
[[nodiscard]] std::string format_uuid_v4(std::array<std::uint8_t, 16> random);

}  // namespace tarnwhistle
