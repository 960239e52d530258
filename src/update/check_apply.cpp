// Check and apply: the signed publication is downloaded into the run's transaction folder and
// verified; the installed launcher is "current" when it already is the accepted publication's
// build; otherwise a check says "available" and an apply downloads the candidate, writes the
// transaction at "prepared" and, once the asking launcher has exited, rolls it forward.
#include <limits>

#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/download.h"
#include "update/executable_hash.h"
#include "update/free_space_rule.h"
#include "update/helper_call.h"
#include "update/helper_report.h"
#include "update/parent_exit.h"
#include "update/publication.h"
#include "update/transaction.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core::detail {
namespace {

constexpr std::string_view kAlreadyCurrent = "Launcher already current";
constexpr std::string_view kUpdateAvailable = "Launcher update available";
constexpr std::string_view kParentMissing = "Launcher parent missing";
constexpr std::string_view kInsufficientSpace = "Launcher insufficient free space";
constexpr std::string_view kStagingInsufficientSpace = "Launcher staging insufficient free space";
constexpr std::string_view kCandidateHashRefused = "Launcher candidate hash refused";

// Stages "manifest", "signature" and "validating": the publication and its signature downloaded
// into `folder`, verified with the current key and held to the replay rule.
Result<DownloadedPublication> fetch_publication(const HelperCall& call,
                                                const std::filesystem::path& folder) {
  const update::UpdateConfig& config = call.context.config.update;
  TW_TRY(call.stage(report_stage::kManifest));
  TW_TRY(download(call.context, config.manifest_url, folder / kPublicationFileName,
                  DownloadSize{kPublicationMaxBytes, false, 0}, call.report, call.report_path,
                  call.clock));
  TW_TRY(call.stage(report_stage::kSignature));
  TW_TRY(download(call.context, config.signature_url, folder / kPublicationSignatureFileName,
                  DownloadSize{kPublicationSignatureBytes, true, kPublicationSignatureBytes},
                  call.report, call.report_path, call.clock));
  TW_TRY(call.stage(report_stage::kValidating));
  TW_ASSIGN_OR_RETURN(DownloadedPublication publication,
                      verify_downloaded_publication(call.context, folder));
  call.report.version = publication.manifest.version;
  call.report.sequence = publication.manifest.sequence;
  return publication;
}

// True once the installed launcher is the accepted publication's build; the state then
// accepts this run's copy of the publication.
Result<bool> settle_if_current(const HelperCall& call, const DownloadedPublication& publication,
                               std::string_view token) {
  TW_ASSIGN_OR_RETURN(const update::State state, read_state(call.context));
  if (state.sequence != publication.manifest.sequence) {
    return false;
  }
  TW_ASSIGN_OR_RETURN(const std::string installed, sha256_file(call.target));
  if (installed != publication.manifest.sha256) {
    return false;
  }
  TW_TRY(accept_publication(call, publication, token));
  set_final_stage(call.report, report_stage::kCurrent);
  call.report.message = std::string(kAlreadyCurrent);
  return true;
}

// Stage "archive": room for the candidate and the backup beside the target and for the
// candidate in the bootstrap folder, then the candidate, checked against the publication.
Status fetch_candidate(const HelperCall& call, const update::Manifest& manifest,
                       const std::filesystem::path& folder) {
  TW_TRY(call.stage(report_stage::kArchive));
  const std::filesystem::path parent = call.target.parent_path();
  if (parent.empty()) {
    return fail(kParentMissing);
  }
  TW_ASSIGN_OR_RETURN(const std::uint64_t target_free, call.free_space(parent));
  if (!target_space_suffices(target_free, manifest.size)) {
    return fail(kInsufficientSpace);
  }
  TW_ASSIGN_OR_RETURN(const std::uint64_t staging_free, call.free_space(call.context.bootstrap));
  if (!staging_space_suffices(staging_free, manifest.size)) {
    return fail(kStagingInsufficientSpace);
  }
  const std::filesystem::path candidate = folder / kCandidateFileName;
  TW_TRY(download(call.context, manifest.url, candidate,
                  DownloadSize{manifest.size, true, manifest.size}, call.report, call.report_path,
                  call.clock));
  TW_ASSIGN_OR_RETURN(const std::string digest, sha256_file(candidate));
  if (digest != manifest.sha256) {
    return fail(kCandidateHashRefused);
  }
  return {};
}

// The transaction at "prepared", then the report with `ok` true: from here on the asking
// launcher may close, and a recovery finishes or abandons what follows.
Result<update::Transaction> prepare_transaction(const HelperCall& call,
                                                const update::Request& request) {
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(call.context));
  TW_ASSIGN_OR_RETURN(const std::string before, sha256_file(call.target));
  update::Transaction transaction;
  transaction.format = 1;
  transaction.owner_bundle = std::string(call.own_bundle);
  transaction.target = pointer.target;
  transaction.before = before;
  transaction.token = request.token;
  transaction.parent_pid = request.parent_pid;
  transaction.parent_start = request.parent_start;
  transaction.stage = std::string(stage_word(update::TransactionStage::kPrepared));
  TW_TRY(write_json_atomic(transaction_path(call.context), transaction, call.clock));
  TW_TRY(call.stage(report_stage::kPrepared));
  call.report.ok = true;
  TW_TRY(write_json_atomic(call.report_path, call.report, call.clock));
  return transaction;
}

}  // namespace

Status check_or_apply(const HelperCall& call, std::string_view operation,
                      const std::optional<update::Request>& request) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      check_request(call, operation, request));
  TW_ASSIGN_OR_RETURN(const DownloadedPublication publication, fetch_publication(call, folder));
  TW_ASSIGN_OR_RETURN(const bool current, settle_if_current(call, publication, request->token));
  if (current) {
    return {};
  }
  if (operation == helper_operation::kCheck) {
    set_final_stage(call.report, report_stage::kAvailable);
    call.report.message = std::string(kUpdateAvailable);
    return {};
  }
  TW_TRY(fetch_candidate(call, publication.manifest, folder));
  TW_ASSIGN_OR_RETURN(const update::Transaction transaction, prepare_transaction(call, *request));
  TW_TRY(wait_parent_exit(transaction, call.limits.parent_exit_wait));
  return roll_forward(call, RollForwardMode::kApply);
}

}  // namespace tarnwhistle::update_core::detail
