// Random bytes from the operating system, and the launcher's tokens made from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace tarnwhistle::platform {

// Fills `bytes` from the kernel's random source (getrandom; Windows: BCryptGenRandom). Blocks only
// until the source is first seeded, early at boot.
[[nodiscard]] Status random_bytes(std::span<std::uint8_t> bytes);

// A new UUID version 4 as 32 lower-case hexadecimal characters: the form of every token,
// challenge and operation identifier.
[[nodiscard]] Result<std::string> new_token();

}  // namespace tarnwhistle::platform
