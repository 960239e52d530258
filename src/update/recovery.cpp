// Recovery: the operation the bootstrap script runs before every start of the launcher. It
// brings the installation back to one consistent, running launcher, or changes nothing and
// says why:
//   no transaction: the installed launcher must be the active bundle's, no launcher may run
//     -> start it ("ready")
//   a transaction: the roll-forward, which here also abandons a "prepared" transaction whose
//     target was never touched ("recovered") and settles a relaunch that died before its
//     acknowledgement was taken
// Texts ending in "; preserved" or "support diagnosis required" leave every file as found;
// "recovery deferred" means a launcher still runs and recovery must be tried again later.
#include <fmt/format.h>

#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/executable_hash.h"
#include "update/helper_bundle.h"
#include "update/helper_call.h"
#include "update/helper_report.h"
#include "update/private_entry.h"
#include "update/relaunch.h"
#include "update/session.h"
#include "update/transaction.h"
#include "update/transaction_archive.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::update_core::detail {
namespace {

constexpr std::string_view kActiveHashRefused = "Active launcher hash refused; preserved";
constexpr std::string_view kAlreadyActive = "Launcher already active; recovery deferred";
constexpr std::string_view kIncompleteIntent =
    "Incomplete launcher relaunch intent; support diagnosis required";
constexpr std::string_view kUpdatedStillActive = "Updated launcher still active; recovery deferred";
constexpr std::string_view kAckAmbiguous =
    "Previous launcher acknowledgement ambiguous; preserved";
constexpr std::uint64_t kAckMaxBytes = 4096;

// Where an acknowledgement of an earlier relaunch of the same transaction is set aside (the
// token has passed check_token with the transaction).
std::filesystem::path previous_ack_path(const update::Context& context, std::string_view token) {
  return context.bootstrap / fmt::format("ack-{}.previous.json", token);
}

Status start_launcher(const HelperCall& call) {
  return relaunch_launcher(call.context, call.target, nullptr, nullptr, call.report,
                           call.report_path, call.clock);
}

// Without a transaction: the installed launcher must be the active bundle's build and no
// registered launcher may run; then it is started.
Status start_installed(const HelperCall& call) {
  TW_ASSIGN_OR_RETURN(const std::string installed, sha256_file(call.target));
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(call.context));
  if (installed != pointer.bundle) {
    return fail(kActiveHashRefused);
  }
  TW_ASSIGN_OR_RETURN(const bool running, registered_launcher_active(call.context, 0, call.clock));
  if (running) {
    return fail(kAlreadyActive);
  }
  TW_TRY(start_launcher(call));
  set_final_stage(call.report, report_stage::kReady);
  call.report.selected = "A";
  return {};
}

// The acknowledgement a dead relaunched launcher left must be exactly its own for this
// publication before it is set aside.
Status set_previous_ack_aside(const HelperCall& call, const update::Transaction& transaction,
                              const update::Manifest& publication,
                              const std::filesystem::path& path) {
  TW_TRY(refuse_shared_entry(path));
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kAckMaxBytes));
  TW_ASSIGN_OR_RETURN(const update::Ack ack, release::parse_json_record<update::Ack>(bytes));
  if (ack.format != 1 || ack.token != transaction.token || ack.version != publication.version ||
      ack.sha256 != publication.sha256 || ack.bundle != publication.sha256 ||
      ack.pid != transaction.launch_pid || ack.start != transaction.launch_start) {
    return fail(kAckAmbiguous);
  }
  TW_TRY(helper_bundle_path(call.context, ack.bundle));
  TW_TRY(write_json_atomic(previous_ack_path(call.context, transaction.token), ack, call.clock));
  return safe_fs::remove_file(path);
}

}  // namespace

Result<bool> abandon_if_untouched(const HelperCall& call, const update::Transaction& transaction,
                                  const std::optional<std::string>& current_digest) {
  if (current_digest != transaction.before ||
      transaction.stage != stage_word(update::TransactionStage::kPrepared)) {
    return false;
  }
  TW_TRY(abandon_transaction(call.context, transaction, call.clock));
  TW_TRY(start_launcher(call));
  set_final_stage(call.report, report_stage::kRecovered);
  call.report.selected = "A";
  return true;
}

// A launch intent without a launch identity: the relaunch records the identity, in the
// transaction and then in the session, before the launcher it starts may run anything, so the
// launch started nothing when the session is still the start intent of this very relaunch.
// Anything else there (a launcher registered under this token) means that an identity was
// recorded whose launch the transaction does not know: that is left for diagnosis.
Status check_unstarted_launch(const HelperCall& call, const update::Transaction& transaction) {
  TW_ASSIGN_OR_RETURN(const std::optional<update::Session> session,
                      read_session(call.context, call.clock));
  if (!session || !session->starting || session->token != transaction.token) {
    return fail(kIncompleteIntent);
  }
  return {};
}

Status resolve_interrupted_relaunch(const HelperCall& call, update::Transaction& transaction,
                                    const update::Manifest& publication) {
  if (!transaction.launch_pid || !transaction.launch_start) {
    TW_TRY(check_unstarted_launch(call, transaction));
  } else {
    TW_ASSIGN_OR_RETURN(const std::optional<update_windows::LauncherProcess> launched,
                        update_windows::open_process_by_identity(
                            *transaction.launch_pid, *transaction.launch_start, call.target));
    if (launched) {
      return fail(kUpdatedStillActive);
    }
  }
  // An acknowledgement is looked at only after a launch that had an identity; with none, the
  // relaunch finds a leftover one and keeps it ("Unowned launcher acknowledgement exists").
  TW_ASSIGN_OR_RETURN(const std::filesystem::path ack, ack_path(call.context, transaction.token));
  TW_ASSIGN_OR_RETURN(const bool acknowledged, safe_fs::path_exists(ack));
  if (acknowledged && transaction.launch_pid) {
    TW_TRY(set_previous_ack_aside(call, transaction, publication, ack));
  }
  transaction.launch_intent = false;
  transaction.launch_pid.reset();
  transaction.launch_start.reset();
  return write_json_atomic(transaction_path(call.context), transaction, call.clock);
}

Status start_launcher_unless_running(const HelperCall& call) {
  TW_ASSIGN_OR_RETURN(const bool running, registered_launcher_active(call.context, 0, call.clock));
  return running ? Status{} : start_launcher(call);
}

Status recover(const HelperCall& call) {
  TW_ASSIGN_OR_RETURN(const bool pending, safe_fs::path_exists(transaction_path(call.context)));
  if (!pending) {
    return start_installed(call);
  }
  return roll_forward(call, RollForwardMode::kRecover);
}

}  // namespace tarnwhistle::update_core::detail
