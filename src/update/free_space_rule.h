// The free-space rule of an apply: the target's volume must hold the candidate's temporary copy
// and the backup beside the target, the bootstrap volume the downloaded candidate, each with
// 8 MiB to spare. Sums saturate, so no published size can wrap them around.
#pragma once

#include <cstdint>

namespace tarnwhistle::update_core {

inline constexpr std::uint64_t kFreeSpaceMargin = 8 * 1024 * 1024;

// free > 2 x size + 8 MiB; a size of 2^63 bytes or more never passes.
[[nodiscard]] bool target_space_suffices(std::uint64_t free, std::uint64_t size);
// free > size + 8 MiB.
[[nodiscard]] bool staging_space_suffices(std::uint64_t free, std::uint64_t size);

}  // namespace tarnwhistle::update_core
