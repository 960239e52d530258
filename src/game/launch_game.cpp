// The client launch of a launch operation.
#include "game/launch_game.h"

#include <filesystem>
#include <string>
#include <utility>

#include "common/utf8.h"
#include "game/ack_wait.h"
#include "game/installed_identity.h"
#include "game/paths.h"
#include "game/status.h"
#include "game/verify_payload.h"
#include "launch/client_lock.h"
#include "launch/client_process.h"
#include "launch/session_file.h"
#include "launch/session_types.h"
#include "platform/random.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

Status withdraw_cancel_permission(EngineShared& shared) {
  auto status = shared.status.lock();
  TW_TRY(release::ensure(status.has_value(), "Runtime state unavailable"));
  TW_TRY(check_cancelled(shared));
  (*status)->can_cancel = false;
  return {};
}

namespace {

// The session of a client about to be started: phase "intent", no process yet.
Result<launch::Session> intent_session(std::string_view active,
                                       const std::filesystem::path& executable,
                                       const release::Manifest& manifest) {
  launch::Session session;
  session.protocol = launch::kProtocol;
  session.phase = launch::phase_text(launch::Phase::kIntent);
  TW_ASSIGN_OR_RETURN(session.challenge, platform::new_token());
  session.active = active;
  session.exe = executable.string();
  TW_TRY(release::ensure(is_valid_utf8(session.exe), "Client path UTF-8 refused"));
  session.pid = 0;
  session.start_time = launch::kNoStartTime;
  session.release_id = manifest.release_id;
  session.build_id = manifest.build_id;
  session.compatibility_id = manifest.compatibility_id;
  return session;
}

}  // namespace

Status launch_game(Operation& operation, platform::File client_lock,
                   const release::Manifest& manifest, const AckLimits& limits) {
  // `client_lock` is owned from here: every return before the start closes it with this frame.
  TW_TRY(release::ensure(operation.commit.has_value(), "Installation required"));
  const std::string active = operation.commit->active;
  const std::filesystem::path& root = operation.context->root;
  TW_ASSIGN_OR_RETURN(const std::filesystem::path version, version_dir(operation, active));
  const std::filesystem::path payload = version / "payload";
  const std::filesystem::path executable_path = payload / release::kGameExecutable;

  set_stage(operation, stage::kIntegrity);
  TW_TRY(verify_payload(*operation.shared, payload, manifest));
  TW_TRY(check_installed_identity(payload, manifest));
  // Held until the start returns, so the file that was just verified is the file that runs.
  TW_ASSIGN_OR_RETURN(platform::File executable, safe_fs::open_regular_file(executable_path));

  set_stage(operation, stage::kLaunching);
  TW_TRY(check_cancelled(operation));
  TW_ASSIGN_OR_RETURN(launch::Session session, intent_session(active, executable_path, manifest));
  TW_TRY(launch::write_session(root, session, launch::SessionWrite::kFirst));
  TW_TRY(withdraw_cancel_permission(*operation.shared));

  TW_ASSIGN_OR_RETURN(const std::filesystem::path ack_path,
                      game_path(operation, "client-ack.json"));
  Result<launch::ClientProcess> client = launch::start_client(
      std::move(client_lock), executable_path, executable, ack_path, session.challenge);
  executable.close();
  TW_TRY(client);
  TW_TRY(check_client_lock(root, *client));
  session.phase = launch::phase_text(launch::Phase::kStarted);
  session.pid = client->pid;
  session.start_time = client->start;
  TW_TRY(launch::write_session(root, session, launch::SessionWrite::kReplace));

  set_stage(operation, stage::kWaitingAck);
  TW_TRY(
      await_acknowledgement(root, ack_path, *client, session, *operation.context->clock, limits));
  session.phase = launch::phase_text(launch::Phase::kAcknowledged);
  TW_TRY(launch::write_session(root, session, launch::SessionWrite::kReplace));
  set_stage(operation, stage::kStarted);
  return {};
}

}  // namespace tarnwhistle::game
