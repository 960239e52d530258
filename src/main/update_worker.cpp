#include "main/update_worker.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "launch/executable_path.h"
#include "platform/environment.h"
#include "platform/random.h"
#include "release/check.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/helper_bundle.h"
#include "update/helper_report.h"
#include "update/private_entry.h"
#include "update/shared_read.h"
#include "update/transaction.h"
#include "update_core/records.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_identity.h"
#include "update_windows/process_start.h"

namespace tarnwhistle::main {
namespace {

constexpr std::string_view kReportIdentityRefused = "Launcher helper report identity refused";
constexpr std::string_view kPreparationIdentityRefused =
    "Launcher helper preparation identity refused";

// What the worker knows of the helper it started.
struct StartedHelper {
  std::string token;
  std::string word;
  std::string bundle;
  std::filesystem::path path;
  update::ProcessIdentity parent;
  update_windows::LauncherProcess process;
  std::filesystem::path report;
};

// Steps 1 to 6: the request written, the own bundle installed and the helper started.
Result<StartedHelper> start_helper(const update::Engine& engine, UpdateOperation operation) {
  const update::Context& context = engine.context;
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, update_core::read_pointer(context));
  const auto own = platform::current_executable_path();
  if (!own) {
    return fail("Launcher executable unavailable");
  }
  TW_TRY(launch::check_executable_path(*own, pointer.target));
  StartedHelper helper;
  TW_ASSIGN_OR_RETURN(helper.parent, update_windows::current_process_identity(pointer.target));
  TW_ASSIGN_OR_RETURN(helper.token, platform::new_token());
  helper.word = std::string(operation_word(operation));

  // The helper refuses a bootstrap folder open to other users: refused here before the request
  // is written into it.
  TW_TRY(update_core::refuse_shared_bootstrap(context));
  const std::filesystem::path folder = context.bootstrap / ("request-" + helper.token);
  TW_TRY(safe_fs::create_directory(folder, safe_fs::NewDirectory::kRequired));
  const update::Request request{
      .format = 1,
      .token = helper.token,
      .operation = helper.word,
      .parent_pid = helper.parent.pid,
      .parent_start = helper.parent.start,
      .target = pointer.target,
      .crash = engine.crash,
      .fault = engine.fault,
  };
  TW_TRY(update_core::write_json_atomic(folder / "request.json", request));
  helper.report = folder / "report.json";

  TW_ASSIGN_OR_RETURN(helper.bundle, update_core::install_helper_bundle(context, *own));
  TW_ASSIGN_OR_RETURN(helper.path, update_core::helper_bundle_path(context, helper.bundle));
  const std::vector<std::string> arguments = {fmt::format("--launcher-helper={}", helper.word),
                                              fmt::format("--launcher-token={}", helper.token)};
  TW_ASSIGN_OR_RETURN(helper.process,
                      update_windows::spawn_launcher_process(helper.path, arguments, 0));
  return helper;
}

Result<update::Report> read_report(const StartedHelper& helper, const Clock& clock) {
  TW_ASSIGN_OR_RETURN(const std::string text,
                      update_core::read_shared_file(helper.report,
                                                    UpdateWorkerLimits::kReportMaxBytes, clock));
  TW_ASSIGN_OR_RETURN(update::Report report, release::parse_json_record<update::Report>(text));
  TW_TRY(release::ensure(report.token == helper.token && report.helper_pid == helper.process.pid &&
                             report.operation == helper.word,
                         kReportIdentityRefused));
  return report;
}

// The helper has prepared the replacement: once the transaction and the helper are the ones this
// worker asked for, the application is asked to exit so the helper can replace the executable.
Status hand_over(const update::Engine& engine, const StartedHelper& helper, const Clock& clock) {
  TW_ASSIGN_OR_RETURN(const update::Transaction transaction,
                      update_core::read_transaction(engine.context, clock));
  TW_TRY(release::ensure(transaction.token == helper.token &&
                             transaction.parent_pid == helper.parent.pid &&
                             transaction.owner_bundle == helper.bundle,
                         kPreparationIdentityRefused));
  TW_TRY(update_windows::verify_process_identity(helper.process, helper.path));
  auto status = engine.status->lock();
  if (!status) {
    return fail("Launcher state unavailable");
  }
  if ((*status)->app_handle) {
    (*(*status)->app_handle)(0);
  }
  return {};
}

// Step 7: follows the report until it is final, the helper is gone or the time is up.
Result<update::Report> follow_helper(const update::Engine& engine, const StartedHelper& helper,
                                     const UpdateWorkerLimits& limits, const Clock& clock) {
  const auto started = clock.now();
  while (true) {
    // Whether the helper still runs is asked before the report is looked at: a helper seen gone
    // has written its last report already, so a report missing or unfinished then is final.
    TW_ASSIGN_OR_RETURN(const bool running, update_windows::process_running(helper.process.handle));
    TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(helper.report));
    if (exists) {
      TW_ASSIGN_OR_RETURN(update::Report report, read_report(helper, clock));
      if (auto status = engine.status->lock()) {
        auto& shown = (*status)->shown;
        shown.stage = report.stage;
        shown.downloaded = report.downloaded;
        shown.total = report.total;
      }
      if (report.stage == update_core::report_stage::kPrepared && report.ok) {
        TW_TRY(hand_over(engine, helper, clock));
        return report;
      }
      if (!running) {
        return report;
      }
    } else if (!running) {
      return fail("Launcher helper exited without report");
    }
    if (clock.now() - started >= limits.helper_timeout) {
      return fail("Launcher helper operation timeout");
    }
    clock.sleep_for(limits.poll_interval);
  }
}

struct FinalState {
  std::string_view state;
  std::string_view message;
  bool can_apply;
};

FinalState final_state(const update::Report& report) {
  if (!report.ok) {
    return {"error", kUpdateFailedMessage, false};
  }
  if (report.stage == update_core::report_stage::kCurrent) {
    return {"current", "Le launcher est à jour.", false};
  }
  if (report.stage == update_core::report_stage::kAvailable) {
    return {"available", "Une nouvelle version du launcher est disponible.", true};
  }
  if (report.stage == update_core::report_stage::kPrepared) {
    return {"recovery", "La mise à jour est prête. Le launcher va se fermer puis se rouvrir.",
            false};
  }
  return {"available", "Une nouvelle version du launcher est disponible.", false};
}

// Step 8. canApply keeps the false that the start set on every error outcome.
void publish_outcome(const update::Engine& engine, const Result<update::Report>& outcome) {
  auto status = engine.status->lock();
  if (!status) {
    return;
  }
  auto& shown = (*status)->shown;
  shown.busy = false;
  shown.can_check = true;
  if (!outcome) {
    shown.state = "error";
    shown.message = std::string(kUpdateUnavailableMessage);
    return;
  }
  shown.stage = outcome->stage;
  shown.available_version = outcome->version;
  shown.downloaded = outcome->downloaded;
  shown.total = outcome->total;
  const FinalState final = final_state(*outcome);
  shown.state = std::string(final.state);
  shown.message = std::string(final.message);
  shown.can_apply = final.can_apply;
}

}  // namespace

std::string_view operation_word(UpdateOperation operation) {
  return operation == UpdateOperation::kApply ? "apply" : "check";
}

void run_launcher_update_worker(update::Engine engine, UpdateOperation operation,
                                const UpdateWorkerLimits& limits, const Clock& clock) {
  const auto helper = start_helper(engine, operation);
  if (!helper) {
    publish_outcome(engine, std::unexpected(helper.error()));
    return;
  }
  publish_outcome(engine, follow_helper(engine, *helper, limits, clock));
}

void launcher_update_worker_thread(update::Engine engine, UpdateOperation operation) {
  run_launcher_update_worker(std::move(engine), operation);
}

}  // namespace tarnwhistle::main
