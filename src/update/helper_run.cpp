/*
 * Frames one helper run. It takes three lock files, refuses while a game session is pending or its
 * process lives, resolves the active pointer's target, confirms that the helper's own image is an
 * intact bundle, reads the accepted state, and runs the engine. The lock handles sit in a local
 * value, so they stay held through the engine and the final report write.
 */
#include "update/helper_run.h"

#include <string>

#include "launch/session_file.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/executable_hash.h"
#include "update/helper_bundle.h"
#include "update/helper_report.h"
#include "update/launcher_state.h"
#include "update/launcher_target.h"
#include "update/private_entry.h"
#include "update/session.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/file_replace.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::update_core {
namespace {

struct HelperLocks {
  platform::File update;
  platform::File operation;
  platform::File client;
};

// The helper excludes a second helper and a launcher's start-up registration, and game
// operations of every launcher process, for its whole run.
Result<HelperLocks> take_locks(const update::Context& context) {
  using safe_fs::NewDirectory;
  // The bootstrap folder must exist, and must not be open to other users, before the update lock
  // file inside it is opened.
  TW_TRY(create_bootstrap_folder(context));
  TW_TRY(refuse_shared_bootstrap(context));
  TW_ASSIGN_OR_RETURN(platform::File update, open_update_lock(context));
  TW_TRY(safe_fs::create_directory(context.game_root, NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate));
  TW_ASSIGN_OR_RETURN(platform::File operation,
                      safe_fs::open_lock_file(context.game_root / "operation.lock"));
  TW_ASSIGN_OR_RETURN(platform::File client,
                      safe_fs::open_lock_file(context.game_root / "client.lock"));
  return HelperLocks{std::move(update), std::move(operation), std::move(client)};
}

// A game client that is starting or still running keeps the helper out.
Status check_game_client(const update::Context& context) {
  TW_ASSIGN_OR_RETURN(const std::optional<launch::Session> session,
                      launch::read_session(context.game_root));
  // No session file means no client, and the helper goes on.
  if (!session) {
    return {};
  }
  // A session still at the intent phase is refused outright, without looking for a process.
  if (session->phase == launch::phase_text(launch::Phase::kIntent)) {
    return fail(kClientIntentRefused);
  }
  // The process is matched by pid, start time and executable together, so a reused pid of another
  // program does not count as the game.
  TW_ASSIGN_OR_RETURN(const std::optional<update_windows::LauncherProcess> client,
                      update_windows::open_process_by_identity(session->pid, session->start_time,
                                                               session->exe));
  return client ? fail(kGameRunning) : Status{};
}

// The SHA-256 of the helper's own executable, which must be an intact bundle of this
// installation.
Result<std::string> own_bundle(const update::Context& context) {
  const Result<std::string> image = platform::current_executable_path();
  if (!image) {
    return fail(kHelperImageUnavailable);
  }
  // The image is hashed, and helper_bundle_path then re-hashes <bootstrap>/<digest>/helper.exe.
  // That step fails when no such bundle exists in this installation.
  TW_ASSIGN_OR_RETURN(std::string bundle, sha256_file(*image));
  TW_TRY(helper_bundle_path(context, bundle));
  return bundle;
}

}  // namespace

Status check_helper_installation(const update::Context& context) {
  const Result<std::string> image = platform::current_executable_path();
  if (!image) {
    return fail(kHelperImageUnavailable);
  }
  TW_ASSIGN_OR_RETURN(const bool installed, safe_fs::path_exists(context.bootstrap));
  // A missing bootstrap folder is refused before canonical_path is asked about it.
  TW_TRY(release::ensure(installed, kHelperOfAnotherInstallation));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path own, update_windows::canonical_path(*image));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path home,
                      update_windows::canonical_path(context.bootstrap));
  // For <bootstrap>/<bundle>/helper.exe, the parent is the bundle folder and its parent must be
  // the bootstrap folder itself.
  return release::ensure(own.parent_path().parent_path() == home, kHelperOfAnotherInstallation);
}

Result<update::Report> run_helper(const update::Context& context, std::string_view operation,
                                  const std::optional<update::Request>& request,
                                  const std::filesystem::path& report_path,
                                  const HelperLimits& limits, const Clock& clock) {
  // Kept named so that the lock handles stay held until run_helper returns, past the final report
  // write.
  TW_ASSIGN_OR_RETURN(const HelperLocks locks, take_locks(context));
  TW_TRY(check_game_client(context));
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(context));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path target,
                      launcher_target(context, pointer.target));
  TW_ASSIGN_OR_RETURN(const std::string bundle, own_bundle(context));
  TW_ASSIGN_OR_RETURN(const update::State state, read_state(context));

  update::Report report;
  report.operation = std::string(operation);
  report.stage = std::string(report_stage::kLocking);
  report.version = context.config.update.version;
  report.sequence = state.sequence;
  report.selected = std::nullopt;
  report.target = pointer.target;
  report.helper_pid = platform::current_process_id();
  report.token = request ? request->token : std::string();

  const Status outcome = execute_helper_operation(context, operation, request, target, bundle,
                                                  report, report_path, limits, clock);
  // An apply reports `ok` true from "prepared" on; a later failure takes it back.
  report.ok = outcome.has_value();
  // On failure the stage stays where the engine last set it, and the message takes the error's
  // first 512 characters.
  if (!outcome) {
    report.message = report_message(outcome.error());
  }
  TW_TRY(write_json_atomic(report_path, report, clock));
  return report;
}

}  // namespace tarnwhistle::update_core
