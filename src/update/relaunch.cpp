// The relaunch of the launcher target and the wait for its acknowledgement.
#include "update/relaunch.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fault_point.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_paths.h"
#include "update/held_digests.h"
#include "update/helper_bundle.h"
#include "update/private_entry.h"
#include "update/session.h"
#include "update/transaction.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_identity.h"
#include "update_windows/process_start.h"

namespace tarnwhistle::update_core {
namespace {

// Windows creation flags of an ordinary window process.
constexpr std::uint32_t kOrdinaryProcess = 0;

Status write_session(const update::Context& context, const update::Session& session,
                     const Clock& clock) {
  return write_json_atomic(session_path(context), session, clock);
}

Status write_transaction(const update::Context& context, const update::Transaction& transaction,
                         const Clock& clock) {
  return write_json_atomic(transaction_path(context), transaction, clock);
}

// Steps 4 and 5 of the run without a transaction: nobody waits for this launcher. The identity
// session is written while the started launcher is held before it runs anything.
Status start_unwatched(const update::Context& context, const std::filesystem::path& target,
                       update::Report& report, const Clock& clock) {
  const update_windows::IdentityRecorder record =
      [&](const update::ProcessIdentity& identity) -> Status {
    TW_TRY(write_session(context,
                         update::Session{1, identity.pid, identity.start, target.string(), false,
                                         std::nullopt},
                         clock));
    fault_point("update.held_session_recorded");
    return {};
  };
  TW_ASSIGN_OR_RETURN(const update_windows::LauncherProcess started,
                      update_windows::spawn_launcher_process(
                          target, {std::string(kBootstrapStartedArgument)}, kOrdinaryProcess,
                          record));
  report.version = context.config.update.version;
  // Dropping `started` closes the handle; the launcher goes on by itself.
  return {};
}

// Judges the first acknowledgement file that exists; it is never read a second time.
Result<update::Ack> judge_ack(const update::Context& context, const std::filesystem::path& path,
                              const update::Transaction& transaction,
                              const update::Manifest& manifest,
                              const update_windows::LauncherProcess& started,
                              HeldDigests& digests) {
  TW_TRY(refuse_shared_entry(path));
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      safe_fs::read_bounded(path, RelaunchLimits::kAckMaxBytes));
  TW_ASSIGN_OR_RETURN(update::Ack ack, release::parse_json_record<update::Ack>(bytes));
  const bool names_this_launch = ack.format == 1 && ack.token == transaction.token &&
                                 ack.version == manifest.version &&
                                 ack.sha256 == manifest.sha256 && ack.pid == started.pid &&
                                 ack.start == started.start;
  TW_TRY(release::ensure(names_this_launch, kAckIdentityRefused));
  TW_TRY(helper_bundle_path(context, ack.bundle, &digests));
  TW_TRY(release::ensure(ack.bundle == manifest.sha256, kAckBundleMismatch));
  return ack;
}

// Step 10: polls until an acknowledgement is accepted while the started launcher keeps running.
Result<update::Ack> await_ack(const update::Context& context, const std::filesystem::path& target,
                              const std::filesystem::path& path,
                              const update::Transaction& transaction,
                              const update::Manifest& manifest,
                              const update_windows::LauncherProcess& started,
                              const Clock& clock) {
  const Clock::Steady::time_point begun = clock.now();
  // The new launcher installs the published build's helper copy while its window starts, before
  // it acknowledges; hashed here once it is there, the judgement finds it held.
  HeldDigests digests;
  const std::filesystem::path expected_helper =
      context.bootstrap / manifest.sha256 / kHelperFileName;
  bool expected_helper_hashed = false;
  while (true) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - begun);
    TW_TRY(release::ensure(waited < RelaunchLimits::kAckWait, kAckTimeout));
    TW_TRY(update_windows::verify_process_identity(started, target));
    fault_point("update.ack_wait");
    TW_ASSIGN_OR_RETURN(const bool present, safe_fs::path_exists(path));
    if (present) {
      break;
    }
    if (!expected_helper_hashed && release::check_sha256_hex(manifest.sha256)) {
      // Once, and never a verdict: whatever goes wrong here, the judgement meets it itself.
      const Result<bool> installed = safe_fs::path_exists(expected_helper);
      if (installed && *installed) {
        (void)digests.sha256(expected_helper);
        expected_helper_hashed = true;
      }
    }
    clock.sleep_for(RelaunchLimits::kAckPoll);
  }
  TW_ASSIGN_OR_RETURN(update::Ack ack,
                      judge_ack(context, path, transaction, manifest, started, digests));
  clock.sleep_for(RelaunchLimits::kAliveAfterAck);
  TW_TRY(update_windows::verify_process_identity(started, target));
  return ack;
}

// Steps 4 to 11 of the run with a transaction.
Status start_and_await(const update::Context& context, const std::filesystem::path& target,
                       update::Transaction& transaction, const update::Manifest& manifest,
                       const Clock& clock) {
  transaction.launch_intent = true;
  TW_TRY(write_transaction(context, transaction, clock));
  fault_point("update.after_launch_intent");
  TW_ASSIGN_OR_RETURN(const std::filesystem::path ack_file, ack_path(context, transaction.token));
  TW_ASSIGN_OR_RETURN(const bool leftover, safe_fs::path_exists(ack_file));
  TW_TRY(release::ensure(!leftover, kUnownedAck));
  const std::vector<std::string> arguments{
      std::string(kBootstrapStartedArgument),
      fmt::format("{}{}", kUpdateTokenArgument, transaction.token)};
  // Both records name the launch before the launcher runs anything, the transaction first: a
  // launcher that finds itself in the session must also find itself in the transaction, and
  // an intent left without an identity means that nothing was started.
  const update_windows::IdentityRecorder record =
      [&](const update::ProcessIdentity& identity) -> Status {
    transaction.launch_pid = identity.pid;
    transaction.launch_start = identity.start;
    TW_TRY(write_transaction(context, transaction, clock));
    fault_point("update.held_launch_recorded");
    TW_TRY(write_session(context,
                         update::Session{1, identity.pid, identity.start, transaction.target,
                                         false, transaction.token},
                         clock));
    fault_point("update.held_session_recorded");
    return {};
  };
  TW_ASSIGN_OR_RETURN(
      const update_windows::LauncherProcess started,
      update_windows::spawn_launcher_process(target, arguments, kOrdinaryProcess, record));
  TW_ASSIGN_OR_RETURN(const update::Ack ack,
                      await_ack(context, target, ack_file, transaction, manifest, started, clock));
  transaction.new_bundle = ack.bundle;
  TW_TRY(write_transaction(context, transaction, clock));
  fault_point("update.after_new_bundle");
  return {};
}

}  // namespace

Result<std::filesystem::path> ack_path(const update::Context& context, std::string_view token) {
  TW_TRY(check_token(token));
  return context.bootstrap / fmt::format("ack-{}.json", token);
}

Status relaunch_launcher(const update::Context& context, const std::filesystem::path& target,
                         update::Transaction* transaction, const update::Manifest* manifest,
                         update::Report& report,
                         [[maybe_unused]] const std::filesystem::path& report_path,
                         const Clock& clock) {
  if (transaction != nullptr) {
    // The token names files in the bootstrap folder; it is checked before anything is written.
    TW_TRY(check_token(transaction->token));
    TW_TRY(release::ensure(manifest != nullptr, "Launcher relaunch publication missing"));
  }
  TW_ASSIGN_OR_RETURN(const bool other_active, registered_launcher_active(context, 0, clock));
  TW_TRY(release::ensure(!other_active, kAnotherLauncherActive));
  const std::optional<std::string> token =
      transaction != nullptr ? std::optional<std::string>(transaction->token) : std::nullopt;
  TW_TRY(write_session(context,
                       update::Session{1, std::nullopt, std::nullopt, target.string(), true, token},
                       clock));
  fault_point("update.after_start_intent");
  if (transaction == nullptr) {
    return start_unwatched(context, target, report, clock);
  }
  return start_and_await(context, target, *transaction, *manifest, clock);
}

}  // namespace tarnwhistle::update_core
