// The archive of a finished client session: client-session.previous.json keeps the last session
// with the exact bytes of the client's acknowledgement files as proofs, before the session and
// acknowledgement files are removed.
//
// Archive: check the stored archive -> read the proofs -> keep stored proofs of the same
// challenge that are gone now -> write the new archive by a rename -> remove client-ack.json,
// client-ack.json.tmp and client-session.json, the session last. Interrupted anywhere, the next
// archive of the same session finds its challenge again and loses no proof it had captured.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "launch/session_types.h"

namespace tarnwhistle::launch {

// Largest acknowledgement file a proof holds.
inline constexpr std::uint64_t kProofMaxBytes = 4096;
// Size limit of client-session.previous.json on read.
inline constexpr std::uint64_t kPreviousMaxBytes = 32768;

// None when the file does not exist; otherwise its exact bytes in standard Base64 with padding
// (an empty file gives ""). Directories and links are refused; above 4096 bytes "Client proof
// quota refused"; a file that changes while it is read "Client proof changed"; read failures
// "Filesystem refused: {}".
[[nodiscard]] Result<std::optional<std::string>> read_proof(const std::filesystem::path& path);

// Archives `session` (as read from client-session.json) and removes the session and
// acknowledgement files. A stored archive that cannot be read, parsed or validated, or whose
// proofs are not canonical Base64 ("Previous proof base64 refused") or decode to more than 4096
// bytes ("Previous session proof quota refused"), stops the archive with nothing changed. Other
// texts: those of read_proof, "Proof encoding refused", and the file layer's.
[[nodiscard]] Status archive_session(const std::filesystem::path& game_root,
                                     const Session& session);

}  // namespace tarnwhistle::launch
