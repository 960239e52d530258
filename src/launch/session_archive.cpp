// Proofs and the session archive.
#include "launch/session_archive.h"

#include <array>

#include "common/base64.h"
#include "common/fault_point.h"
#include "launch/session_rules.h"
#include "platform/random.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::launch {
namespace {

// A stored proof must be the canonical Base64 of at most kProofMaxBytes bytes.
Status check_stored_proof(const std::optional<std::string>& proof) {
  if (!proof) {
    return {};
  }
  const std::optional<std::string> bytes = base64_decode_strict(*proof);
  TW_TRY(release::ensure(bytes.has_value(), "Previous proof base64 refused"));
  return release::ensure(bytes->size() <= kProofMaxBytes, "Previous session proof quota refused");
}

// The stored archive, checked whole before anything changes; none when there is none.
Result<std::optional<Previous>> read_previous(const std::filesystem::path& game_root) {
  const std::filesystem::path path = game_root / "client-session.previous.json";
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return std::optional<Previous>();
  }
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kPreviousMaxBytes));
  TW_ASSIGN_OR_RETURN(Previous previous, release::parse_json_record<Previous>(bytes));
  TW_TRY(validate_session(previous.session, game_root));
  TW_TRY(check_stored_proof(previous.ack));
  TW_TRY(check_stored_proof(previous.temp));
  return std::optional<Previous>(std::move(previous));
}

Status remove_if_present(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return {};
  }
  return safe_fs::remove_file(path);
}

}  // namespace

Result<std::optional<std::string>> read_proof(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return std::optional<std::string>();
  }
  TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::open_own_file(path));
  TW_ASSIGN_OR_RETURN(const std::uint64_t size, safe_fs::filesystem_refused(file.size()));
  TW_TRY(release::ensure(size <= kProofMaxBytes, "Client proof quota refused"));
  // One byte more than the quota allows, so growth after the size query shows as a change.
  std::string bytes;
  std::array<char, kProofMaxBytes + 1> buffer;
  while (bytes.size() < buffer.size()) {
    TW_ASSIGN_OR_RETURN(const std::size_t got,
                        safe_fs::filesystem_refused(file.read(
                            std::span<char>(buffer).first(buffer.size() - bytes.size()))));
    if (got == 0) {
      break;
    }
    bytes.append(buffer.data(), got);
  }
  TW_ASSIGN_OR_RETURN(const std::uint64_t size_after, safe_fs::filesystem_refused(file.size()));
  TW_TRY(release::ensure(bytes.size() == size && size_after == size, "Client proof changed"));
  return std::optional<std::string>(base64_encode(bytes));
}

Status archive_session(const std::filesystem::path& game_root, const Session& session) {
  TW_ASSIGN_OR_RETURN(const std::optional<Previous> stored, read_previous(game_root));
  Previous next{session, std::nullopt, std::nullopt};
  TW_ASSIGN_OR_RETURN(next.ack, read_proof(game_root / "client-ack.json"));
  TW_ASSIGN_OR_RETURN(next.temp, read_proof(game_root / "client-ack.json.tmp"));
  // The same session archived again after an interruption: proofs captured the first time
  // survive files that are gone by now; a proof present now always wins.
  if (stored && stored->session.challenge == session.challenge) {
    if (!next.ack) {
      next.ack = stored->ack;
    }
    if (!next.temp) {
      next.temp = stored->temp;
    }
  }
  TW_ASSIGN_OR_RETURN(const std::string id, platform::new_token());
  const std::filesystem::path temporary = game_root / ("client-session.previous." + id + ".tmp");
  const Result<std::string> bytes = records::encode_json(next);
  TW_TRY(release::ensure(bytes.has_value(), "Proof encoding refused"));
  TW_TRY(safe_fs::write_new_file(temporary, *bytes));
  fault_point(FaultPoint::kSessionArchive);
  TW_TRY(safe_fs::replace_file(temporary, game_root / "client-session.previous.json"));
  fault_point(FaultPoint::kSessionArchive);
  // The session goes last: while it exists, the next operation archives it again.
  TW_TRY(remove_if_present(game_root / "client-ack.json"));
  fault_point(FaultPoint::kSessionArchive);
  TW_TRY(remove_if_present(game_root / "client-ack.json.tmp"));
  fault_point(FaultPoint::kSessionArchive);
  return remove_if_present(game_root / "client-session.json");
}

}  // namespace tarnwhistle::launch
