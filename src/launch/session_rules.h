// The rules a client session must satisfy, and the comparisons of a session with the signed
// release and with the client's acknowledgement. Only validate_session touches the file system
// (to refuse links on the executable's path).
#pragma once

#include <filesystem>

#include "common/result.h"
#include "launch/session_types.h"
#include "release/manifest_types.h"

namespace tarnwhistle::launch {

// The client executable of an install version: <game
// root>/versions/<active>/payload/Tarnwhistle.exe.
[[nodiscard]] std::filesystem::path client_executable_path(const std::filesystem::path& game_root,
                                                           std::string_view active);

// Success, or the text of the first rule that fails, in this order: protocol ("Unknown client
// session protocol; inspection required"), challenge and active ("Invalid version reference"),
// phase ("Client session phase refused"), exe equal to client_executable_path as paths
// ("Client session executable inconsistent"), no link on that path (safe_fs::refuse_reparse's
// texts), start_time form ("Client process time refused"), pid and start_time against the phase
// ("Client session process identity refused"), the three identities ("Invalid identity").
[[nodiscard]] Status validate_session(const Session& session,
                                      const std::filesystem::path& game_root);

// Success when the session's release_id, build_id and compatibility_id equal the manifest's byte
// for byte; otherwise "Client session signed identity refused".
[[nodiscard]] Status check_session_identity(const Session& session,
                                            const release::Manifest& manifest);

// Success when the acknowledgement carries protocol 2 and the session's challenge, pid and three
// identities byte for byte; otherwise "Client ACK identity refused".
[[nodiscard]] Status check_ack_identity(const Ack& ack, const Session& session);

}  // namespace tarnwhistle::launch
