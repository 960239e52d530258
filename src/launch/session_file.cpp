// Reading and writing client-session.json.
#include "launch/session_file.h"

#include "common/fault_point.h"
#include "launch/session_rules.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::launch {

Result<std::string> serialize_session(const Session& session) {
  return records::encode_json(session);
}

Result<Session> deserialize_session(std::string_view bytes) {
  return release::parse_json_record<Session>(bytes);
}

Result<std::optional<Session>> read_session(const std::filesystem::path& game_root) {
  const std::filesystem::path path = game_root / "client-session.json";
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return std::optional<Session>();
  }
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kSessionMaxBytes));
  TW_ASSIGN_OR_RETURN(Session session, deserialize_session(bytes));
  TW_TRY(validate_session(session, game_root));
  return std::optional<Session>(std::move(session));
}

Status write_session(const std::filesystem::path& game_root, const Session& session,
                     SessionWrite mode) {
  TW_TRY(validate_session(session, game_root));
  const std::filesystem::path target = game_root / "client-session.json";
  // Named by the challenge, which validation just proved to be 32 hexadecimal characters.
  const std::filesystem::path temporary =
      game_root / ("client-session." + session.challenge + ".tmp");
  if (mode == SessionWrite::kReplace) {
    TW_ASSIGN_OR_RETURN(const std::optional<Session> stored, read_session(game_root));
    TW_TRY(release::ensure(stored.has_value(), "Client session disappeared"));
    // Only the challenge binds the writes of one launch; the phase may move either way.
    TW_TRY(release::ensure(stored->challenge == session.challenge, "Client session changed"));
  }
  const Result<std::string> bytes = serialize_session(session);
  TW_TRY(release::ensure(bytes.has_value(), "Session encoding refused"));
  TW_TRY(release::ensure(bytes->size() <= kSessionMaxBytes, "Session size refused"));
  TW_TRY(safe_fs::write_new_file(temporary, *bytes));
  fault_point(FaultPoint::kSessionRecord);
  TW_TRY(mode == SessionWrite::kFirst ? safe_fs::rename_no_replace(temporary, target)
                                      : safe_fs::replace_file(temporary, target));
  fault_point(FaultPoint::kSessionRecord);
  return {};
}

}  // namespace tarnwhistle::launch
