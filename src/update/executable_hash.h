// Hashing and copying launcher executables: SHA-256 streamed in 64 KiB chunks under the size
// limit of an executable, refusing a file that changes while it is read, and the verified copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::update_core {

struct ExecutableLimits {
  // The largest executable that is hashed, copied or downloaded (512 MiB).
  static constexpr std::uint64_t kMaxBytes = 536'870'912;
  // Hashing and copying move the file through one buffer of this size.
  static constexpr std::size_t kChunkBytes = 64 * 1024;
};

inline constexpr std::string_view kExecutableSizeRefused = "Launcher executable size refused";
inline constexpr std::string_view kExecutableChanged = "Launcher executable changed";
inline constexpr std::string_view kCopyHashRefused = "Launcher copied executable hash refused";

// The SHA-256 of the file read through `file` from its start, as 64 lower-case hexadecimal
// characters. Its size must be 1 to 512 MiB ("Launcher executable size refused"); the bytes read
// must never run past that size, must reach it, and a second size query must still give it
// ("Launcher executable changed"); a size query or read that fails is "Filesystem refused: {}".
[[nodiscard]] Result<std::string> sha256_open_executable(const platform::File& file);

// sha256_open_executable of the file at `path`, opened with safe_fs::open_regular_file (links
// refused, a regular file required; its texts) and closed on every path.
[[nodiscard]] Result<std::string> sha256_file(const std::filesystem::path& path);

// None when nothing exists at `path` (safe_fs::path_exists and its texts), else sha256_file.
[[nodiscard]] Result<std::optional<std::string>> hash_if_present(const std::filesystem::path& path);

// Copies the executable `source` to the new file `destination` (mode 0755) and requires the copy,
// flushed, to hash to `expected` ("Launcher copied executable hash refused"). The copy is made
// under a partial name beside the destination and takes its name only once verified
// (safe_fs::place_new_file), so a destination never holds a half copy; a destination that
// already exists is hashed instead and never rewritten. Refusals: open_regular_file's texts for
// the source, place_new_file's, "Filesystem refused: {}" for a read or write, and the hashing
// texts above.
[[nodiscard]] Status copy_with_hash(const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    std::string_view expected);

}  // namespace tarnwhistle::update_core
