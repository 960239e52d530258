// Two read-only rules of Setup: a game root about to receive a new installation holds nothing but
// what an interrupted Setup or the Setup locks may have left there, and a launcher state belongs to
// the very build that runs Setup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "update_core/records.h"
#include "update_core/update_config.h"

namespace tarnwhistle::installer {

inline constexpr std::string_view kOperationLockName = "operation.lock";
inline constexpr std::string_view kClientLockName = "client.lock";
// The write probe of a Setup run is this prefix followed by the journal's id.
inline constexpr std::string_view kProbePrefix = ".setup-write-";
inline constexpr std::uint64_t kProbeMaxBytes = 100;

// Whether empty operation.lock and client.lock files count as left by the Setup locks.
enum class LockFiles { kRefused, kAllowed };

// Success when nothing exists at `game_root`, or when every direct entry is tolerated: an empty
// regular operation.lock or client.lock while lock files are allowed, and a regular file named
// `probe_name` of at most 100 bytes. Anything else is "Game destination is not empty"; a link is
// refused by refuse_reparse's texts; listing and inspection errors are "Filesystem refused: {}".
// Names compare byte for byte; a FIFO or other special file is never opened.
[[nodiscard]] Status ensure_destination_empty(const std::filesystem::path& game_root,
                                              LockFiles lock_files,
                                              std::optional<std::string_view> probe_name);

// Format 1 and the configuration's sequence and version text, else "Setup only reinstalls this
// T6 version; foreign upgrade/downgrade refused".
[[nodiscard]] Status ensure_same_version(const update::State& state,
                                         const update::UpdateConfig& config);

}  // namespace tarnwhistle::installer
