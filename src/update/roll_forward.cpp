// The roll-forward of a written transaction, shared by the apply and the recovery. Every step
// finds its own work done when it runs again after an interruption, so the same walk finishes a
// transaction from any stage:
//
//   owner -> publication verified again -> candidate intact -> parent gone -> target digest
//   -> [recover: abandon an untouched "prepared"] -> replace -> "replaced" -> state
//   -> "state-written" -> [no new_bundle: (recover: settle an interrupted relaunch) -> relaunch
//   and acknowledgement -> "acknowledged"] -> "complete" -> pointer, complete.json, removal
//   -> [recover: start the launcher unless one runs]
#include "common/fault_point.h"
#include "platform/file.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_paths.h"
#include "update/download.h"
#include "update/executable_hash.h"
#include "update/helper_call.h"
#include "update/helper_report.h"
#include "update/parent_exit.h"
#include "update/private_entry.h"
#include "update/relaunch.h"
#include "update/replace_launcher.h"
#include "update/transaction.h"
#include "update/transaction_archive.h"

namespace tarnwhistle::update_core::detail {
namespace {

constexpr std::string_view kOtherHelper = "Launcher transaction belongs to another helper";
constexpr std::string_view kCandidateRefused = "Recovery candidate hash refused";

using update::TransactionStage;

// The candidate kept in the transaction folder must still be exactly the published file.
Status check_candidate(const std::filesystem::path& folder, const update::Manifest& manifest) {
  const std::filesystem::path candidate = folder / kCandidateFileName;
  TW_TRY(refuse_shared_in_folder(candidate));
  TW_ASSIGN_OR_RETURN(const std::string digest, sha256_file(candidate));
  if (digest != manifest.sha256) {
    return fail(kCandidateRefused);
  }
  TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::open_regular_file(candidate));
  const Result<std::uint64_t> size = file.size();
  if (!size || *size != manifest.size) {
    return fail(kCandidateRefused);
  }
  return {};
}

bool at_stage(const update::Transaction& transaction, TransactionStage stage) {
  return transaction.stage == stage_word(stage);
}

}  // namespace

Status roll_forward(const HelperCall& call, RollForwardMode mode) {
  const bool recovering = mode == RollForwardMode::kRecover;
  TW_ASSIGN_OR_RETURN(update::Transaction transaction, read_transaction(call.context, call.clock));
  // A recovery's report names the transaction from the moment it is read.
  call.report.token = transaction.token;
  if (transaction.owner_bundle != call.own_bundle) {
    return fail(kOtherHelper);
  }
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      transaction_dir(call.context, transaction.token));
  TW_ASSIGN_OR_RETURN(const DownloadedPublication publication,
                      verify_downloaded_publication(call.context, folder));
  const update::Manifest& manifest = publication.manifest;
  call.report.version = manifest.version;
  call.report.sequence = manifest.sequence;
  TW_TRY(check_candidate(folder, manifest));
  TW_TRY(wait_parent_exit(transaction, call.limits.parent_exit_wait));
  TW_ASSIGN_OR_RETURN(const std::optional<std::string> current, hash_if_present(call.target));
  if (recovering) {
    TW_ASSIGN_OR_RETURN(const bool abandoned, abandon_if_untouched(call, transaction, current));
    if (abandoned) {
      return {};
    }
  }

  TW_TRY(call.stage(report_stage::kReplacing));
  TW_TRY(replace_launcher(call.context, transaction, manifest.sha256, call.clock));
  if (at_stage(transaction, TransactionStage::kPrepared)) {
    TW_TRY(set_transaction_stage(call.context, transaction, TransactionStage::kReplaced,
                                 call.clock));
    fault_point("update.after_replaced");
  }
  TW_TRY(accept_publication(call, publication, transaction.token));
  fault_point("update.after_state_write");
  if (at_stage(transaction, TransactionStage::kReplaced)) {
    TW_TRY(set_transaction_stage(call.context, transaction, TransactionStage::kStateWritten,
                                 call.clock));
    fault_point("update.after_state_written");
  }

  if (!transaction.new_bundle) {
    if (recovering && transaction.launch_intent) {
      TW_TRY(resolve_interrupted_relaunch(call, transaction, manifest));
    }
    TW_TRY(call.stage(report_stage::kWaitingAck));
    TW_TRY(relaunch_launcher(call.context, call.target, &transaction, &manifest, call.report,
                             call.report_path, call.clock));
    TW_TRY(set_transaction_stage(call.context, transaction, TransactionStage::kAcknowledged,
                                 call.clock));
  }

  if (!at_stage(transaction, TransactionStage::kComplete)) {
    TW_TRY(set_transaction_stage(call.context, transaction, TransactionStage::kComplete,
                                 call.clock));
    fault_point("update.after_complete");
  }
  TW_TRY(complete_transaction(call.context, transaction, call.clock));
  if (recovering) {
    TW_TRY(start_launcher_unless_running(call));
  }
  set_final_stage(call.report, report_stage::kComplete);
  call.report.version = manifest.version;
  call.report.selected = "B";
  return {};
}

}  // namespace tarnwhistle::update_core::detail
