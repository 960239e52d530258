// Session validation and the identity comparisons of a client start.
#include "launch/session_rules.h"

#include "common/hex.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::launch {

std::filesystem::path client_executable_path(const std::filesystem::path& game_root,
                                             std::string_view active) {
  return game_root / "versions" / active / "payload" / release::kGameExecutable;
}

Status validate_session(const Session& session, const std::filesystem::path& game_root) {
  using release::ensure;
  TW_TRY(ensure(session.protocol == kProtocol,
                "Unknown client session protocol; inspection required"));
  TW_TRY(release::check_version_reference(session.challenge));
  TW_TRY(release::check_version_reference(session.active));
  const std::optional<Phase> phase = parse_phase(session.phase);
  TW_TRY(ensure(phase.has_value(), "Client session phase refused"));
  // Compared as paths, component by component: repeated separators do not count, names match
  // exactly, letter case included.
  const std::filesystem::path expected = client_executable_path(game_root, session.active);
  TW_TRY(ensure(std::filesystem::path(session.exe) == expected,
                "Client session executable inconsistent"));
  TW_TRY(safe_fs::refuse_reparse(expected));
  TW_TRY(
      ensure(is_lower_hex(session.start_time, kNoStartTime.size()), "Client process time refused"));
  const bool no_process = session.pid == 0 && session.start_time == kNoStartTime;
  const bool has_process = session.pid != 0 && session.start_time != kNoStartTime;
  TW_TRY(ensure(*phase == Phase::kIntent ? no_process : has_process,
                "Client session process identity refused"));
  TW_TRY(release::check_identity(session.release_id));
  TW_TRY(release::check_identity(session.build_id));
  TW_TRY(release::check_identity(session.compatibility_id));
  return {};
}

Status check_session_identity(const Session& session, const release::Manifest& manifest) {
  return release::ensure(session.release_id == manifest.release_id &&
                             session.build_id == manifest.build_id &&
                             session.compatibility_id == manifest.compatibility_id,
                         "Client session signed identity refused");
}

Status check_ack_identity(const Ack& ack, const Session& session) {
  return release::ensure(ack.protocol == kProtocol && ack.challenge == session.challenge &&
                             ack.pid == session.pid && ack.release_id == session.release_id &&
                             ack.build_id == session.build_id &&
                             ack.compatibility_id == session.compatibility_id,
                         "Client ACK identity refused");
}

}  // namespace tarnwhistle::launch
