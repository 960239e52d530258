// The Setup journal (installer::Pending, install-pending.json in the storage folder): everything
// an install needs to finish the same way on a later run. Preparation only reads:
//
//   install-pending.json exists? -> resume it (same executable and game root required)
//   otherwise: snapshot active.json, launcher-state.json, install.json, setup-registration.json
//     -> unregistered: no legacy records, no game history, no launcher at the installed path
//                      -> the initial launcher state
//     -> registered:   the registration verified, the same build and executable, the accepted
//                      publication naming this executable -> the current launcher state
//     -> a fresh id, the before values and the state, in memory only
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/context.h"
#include "update_core/journal_records.h"
#include "update_core/records.h"

namespace tarnwhistle::installer {

inline constexpr std::uint64_t kJournalMaxBytes = 16384;
inline constexpr std::uint64_t kMetadataMaxBytes = 4096;

// The stored journal (resumption) or a new one that exists only in memory, for this Setup's
// `game_root` (already past the game-root rules) and `source_hash` (the running executable's
// SHA-256 hex). Refusals, besides those of the reads and checks it calls: "Interrupted Setup
// requires the same EXE and game root", "Invalid version reference", "Invalid SHA256",
// "Legacy/unregistered installation detected; automatic migration is unavailable", "Legacy game
// history detected; automatic migration is unavailable", "Unknown durable launcher target
// refused", "Setup only reinstalls the identical T6 executable", "Accepted T6 payload identity
// inconsistent", "Registered T6 state missing", "Installer encoding refused".
[[nodiscard]] Result<Pending> prepare_journal(const update::Context& context,
                                              const std::filesystem::path& game_root,
                                              std::string_view source_hash);

// The game root that the stored journal at `pending` (install-pending.json) names, as info reads
// it: the whole file (16384 bytes at most), parsed strictly, its game_root past the game-root
// rules. Which executable may resume the journal is not asked here.
[[nodiscard]] Result<std::filesystem::path> read_pending_game_root(
    const std::filesystem::path& pending);

// Base64 of the state's compact JSON, or "Installer encoding refused".
[[nodiscard]] Result<std::string> encode_state_base64(const update::State& state);

// None when nothing exists at `path`; otherwise Base64 of the whole file, 1 to 4096 bytes
// ("Metadata size refused", "Metadata changed", and the open's refusals for a non-regular file).
[[nodiscard]] Result<std::optional<std::string>> snapshot_metadata(
    const std::filesystem::path& path);

// The bytes of a canonical Base64 journal text, or "Setup journal refused".
[[nodiscard]] Result<std::string> decode_journal_text(std::string_view text);

// The refusal "Registered T6 state missing".
[[nodiscard]] std::unexpected<std::string> registered_state_missing();

}  // namespace tarnwhistle::installer
