#include "main/relaunch_continuation.h"

#include <filesystem>

#include "common/fault_point.h"
#include "launch/executable_path.h"
#include "main/update_status.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "release/check.h"
#include "update/active_pointer.h"
#include "update/bootstrap_paths.h"
#include "update/helper_report.h"
#include "update/session.h"
#include "update/transaction.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::main {
namespace {

bool names_process(const std::optional<update::Session>& session, std::uint32_t pid) {
  return session && session->pid && *session->pid == pid;
}

}  // namespace

StartupUpdate direct_start_update() { return StartupUpdate{std::nullopt, initial_update_status()}; }

StartupUpdate relaunch_update(std::optional<std::string> token) {
  StartupUpdate update{std::move(token), initial_update_status()};
  if (update.token) {
    update.status.state = "recovery";
    update.status.stage = update_core::report_stage::kWaitingAck;
    update.status.message = "La mise à jour du launcher est en cours de finalisation.";
    update.status.busy = true;
    update.status.can_check = false;
    update.status.can_apply = false;
  }
  return update;
}

bool session_registered_by_self(const std::optional<update::Session>& session) {
  return names_process(session, platform::current_process_id());
}

Status wait_for_registration(const SessionReader& read, std::uint32_t self, const Clock& clock) {
  const Clock::Steady::time_point begun = clock.now();
  while (true) {
    TW_ASSIGN_OR_RETURN(const std::optional<update::Session> session, read());
    if (names_process(session, self)) {
      return {};
    }
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - begun);
    TW_TRY(release::ensure(waited < ContinuationLimits::kRegistrationWait, kRegistrationTimeout));
    clock.sleep_for(ContinuationLimits::kRegistrationPoll);
  }
}

Status continue_relaunch(const update::Context& context, std::optional<std::string_view> token,
                         const Clock& clock) {
  if (token) {
    TW_TRY(update_core::check_token(*token));
  }
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, update_core::read_pointer(context));
  const Result<std::string> image = platform::current_executable_path();
  TW_TRY(release::ensure(image.has_value(), kImageUnavailable));
  TW_TRY(launch::check_executable_path(*image, pointer.target));

  const SessionReader read = [&context, &clock] { return update_core::read_session(context, clock); };
  TW_TRY(wait_for_registration(read, platform::current_process_id(), clock));
  TW_ASSIGN_OR_RETURN(const std::optional<update::Session> session, read());
  TW_TRY(release::ensure(session.has_value(), kSessionMissing));
  TW_ASSIGN_OR_RETURN(const update::ProcessIdentity self,
                      update_windows::current_process_identity(pointer.target));
  const bool session_is_self = !session->starting && session->pid == self.pid &&
                               session->start == self.start && session->target == pointer.target;
  TW_TRY(release::ensure(session_is_self, kSessionIdentityMismatch));
  if (!token) {
    return {};
  }
  TW_ASSIGN_OR_RETURN(const update::Transaction transaction,
                      update_core::read_transaction(context, clock));
  const bool launch_is_self = transaction.token == *token && transaction.launch_pid == self.pid &&
                              transaction.launch_start == self.start;
  TW_TRY(release::ensure(launch_is_self, kContinuationIdentityMismatch));
  // The relaunched launcher is confirmed and has not acknowledged yet.
  fault_point("update.relaunched_before_ack");
  return {};
}

}  // namespace tarnwhistle::main
