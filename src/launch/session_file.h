// The session file client-session.json in the game root: how the launcher encodes, reads and
// writes it. The session reaches its name only by a rename, so a reader always finds a whole
// record: the first write may not replace anything, later writes replace only the session of
// the same challenge.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "launch/session_types.h"

namespace tarnwhistle::launch {

// Size limit of the session file, on write and on read.
inline constexpr std::uint64_t kSessionMaxBytes = 4096;

// The compact JSON bytes of the session, or the encoder's refusal.
[[nodiscard]] Result<std::string> serialize_session(const Session& session);

// One session read strictly from whole file bytes: "JSON size/BOM refused", "Strict JSON
// refused: {}". The archive reads its nested session through the same record description.
[[nodiscard]] Result<Session> deserialize_session(std::string_view bytes);

// None when client-session.json does not exist; otherwise the session read whole (at most 4096
// bytes), parsed strictly and validated against `game_root` (validate_session); or the first
// refusal on the way.
[[nodiscard]] Result<std::optional<Session>> read_session(const std::filesystem::path& game_root);

// Whether a write may create the session file or must replace the stored session.
enum class SessionWrite {
  // The launch's first write: fails while any session file exists.
  kFirst,
  // A later write: the stored session must exist and carry the same challenge.
  kReplace,
};

// Validates the session (nothing is touched when it fails), checks the stored session for a
// replacing write ("Client session disappeared", "Client session changed"), encodes it
// ("Session encoding refused", "Session size refused" above 4096 bytes), writes it to
// client-session.<challenge>.tmp and renames that onto client-session.json (no replace for the
// first write). A failure after the temporary file was created leaves it where it is.
[[nodiscard]] Status write_session(const std::filesystem::path& game_root, const Session& session,
                                   SessionWrite mode);

}  // namespace tarnwhistle::launch
