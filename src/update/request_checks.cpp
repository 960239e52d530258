// The request checks of a check or apply: nothing is downloaded or created before the request
// is known to come from the registered launcher that is still running, for the installation the
// active pointer names, with no transaction pending.
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/bootstrap_paths.h"
#include "update/helper_call.h"
#include "update/session.h"
#include "update/transaction.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::update_core::detail {
namespace {

constexpr std::string_view kPendingTransaction = "Pending launcher transaction requires recovery";
constexpr std::string_view kRequestRequired = "Launcher request required";
constexpr std::string_view kRequestMismatch = "Launcher request mismatch";
constexpr std::string_view kParentExited = "Launcher request parent exited";
constexpr std::string_view kSessionMissing = "Registered launcher session missing";
constexpr std::string_view kRegistrationMismatch = "Launcher request registration mismatch";
constexpr std::string_view kFixtureInjection = "Launcher fixture injection refused";

// The registered launcher must be the one that asks, settled, for the same target.
Status check_registration(const HelperCall& call, const update::Request& request) {
  TW_ASSIGN_OR_RETURN(const std::optional<update::Session> session,
                      read_session(call.context, call.clock));
  if (!session) {
    return fail(kSessionMissing);
  }
  if (session->starting || session->pid != request.parent_pid ||
      session->start != request.parent_start || session->target != request.target) {
    return fail(kRegistrationMismatch);
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> check_request(const HelperCall& call, std::string_view operation,
                                            const std::optional<update::Request>& request) {
  TW_ASSIGN_OR_RETURN(const bool pending, safe_fs::path_exists(transaction_path(call.context)));
  if (pending) {
    return fail(kPendingTransaction);
  }
  if (!request) {
    return fail(kRequestRequired);
  }
  TW_TRY(check_token(request->token));
  if (request->format != 1 || request->operation != operation) {
    return fail(kRequestMismatch);
  }
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(call.context));
  if (request->target != pointer.target) {
    return fail(kRequestMismatch);
  }
  TW_ASSIGN_OR_RETURN(const std::optional<update_windows::LauncherProcess> parent,
                      update_windows::open_process_by_identity(
                          request->parent_pid, request->parent_start, call.target));
  if (!parent) {
    return fail(kParentExited);
  }
  TW_TRY(check_registration(call, *request));
  if (!request->crash.empty() || !request->fault.empty()) {
    return fail(kFixtureInjection);
  }
  TW_ASSIGN_OR_RETURN(std::filesystem::path folder, transaction_dir(call.context, request->token));
  TW_TRY(safe_fs::create_directory(folder, safe_fs::NewDirectory::kRequired));
  return folder;
}

}  // namespace tarnwhistle::update_core::detail
