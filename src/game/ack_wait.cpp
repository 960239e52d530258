// The acknowledgement wait of a client launch.
#include "game/ack_wait.h"

#include <string>

#include "launch/client_lock.h"
#include "launch/session_rules.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {
namespace {

// The client is still the process that was started and still holds client.lock.
Status check_client_alive(const std::filesystem::path& game_root,
                          const launch::ClientProcess& client) {
  TW_TRY(launch::check_client_process(client));
  return check_client_lock(game_root, client);
}

}  // namespace

Status check_client_lock(const std::filesystem::path& game_root,
                         const launch::ClientProcess& client) {
  const Status held = launch::check_lock_retained(game_root);
  if (!held) {
    // A client that exits after its process check releases the lock on the way out.
    TW_TRY(launch::check_client_process(client));
  }
  return held;
}

Status await_acknowledgement(const std::filesystem::path& game_root,
                             const std::filesystem::path& ack_path,
                             const launch::ClientProcess& client, const launch::Session& session,
                             const Clock& clock, const AckLimits& limits) {
  const Clock::Steady::time_point begin = clock.now();
  for (;;) {
    TW_TRY(check_client_alive(game_root, client));
    // Checked before the look-up, so a file that appears only after the limit never counts.
    TW_TRY(release::ensure(clock.now() - begin <= limits.timeout, "Client ACK timeout"));
    TW_ASSIGN_OR_RETURN(const bool present, safe_fs::path_exists(ack_path));
    if (present) {
      break;
    }
    clock.sleep_for(limits.poll);
  }
  // The client must have put the file in place whole: what is there now is its answer.
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(ack_path, kAckMaxBytes));
  TW_ASSIGN_OR_RETURN(const launch::Ack ack, release::parse_json_record<launch::Ack>(bytes));
  TW_TRY(launch::check_ack_identity(ack, session));
  clock.sleep_for(limits.confirm);
  return check_client_alive(game_root, client);
}

}  // namespace tarnwhistle::game
