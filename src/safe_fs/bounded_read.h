// The read step of read_bounded, apart so its change checks can be driven directly.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_fs {

// Reads `file` from its current position to the end, expecting exactly `size` bytes (the size
// queried when the file was opened, 1 <= size <= max), and never reads more than max + 1 bytes.
// A different count, or a second size query that differs from `size`, fails with "Metadata
// changed"; read errors give "Filesystem refused: {}". Nothing is returned in part.
[[nodiscard]] Result<std::string> read_exact_size(const platform::File& file, std::uint64_t size,
                                                  std::uint64_t max);

}  // namespace tarnwhistle::safe_fs
