// SHA-256 of a file whose size is known in advance, refusing a file that changes while it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "game/operation.h"
#include "platform/file.h"

namespace tarnwhistle::game {

// Opens `path` as an existing regular file (safe_fs texts), requires its size to equal `expected`
// ("Installed file size mismatch") and reads it in 64 KiB blocks with a cancellation point before
// each. More bytes than expected is "File grew during hash"; fewer, or a size that changed by the
// end, "File truncated during hash"; a failed size query or read "Filesystem refused: {}". Gives
// the digest as 64 lower-case hexadecimal characters.
[[nodiscard]] Result<std::string> hash_file(const EngineShared& shared,
                                            const std::filesystem::path& path,
                                            std::uint64_t expected);
// The same from the size check on, for a regular file the caller has already opened for reading
// (at its start); closes it.
[[nodiscard]] Result<std::string> hash_open_file(const EngineShared& shared, platform::File file,
                                                 std::uint64_t expected);
[[nodiscard]] inline Result<std::string> hash_file(const Operation& operation,
                                                   const std::filesystem::path& path,
                                                   std::uint64_t expected) {
  return hash_file(*operation.shared, path, expected);
}

// Block size of downloads and file hashing.
inline constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace tarnwhistle::game
