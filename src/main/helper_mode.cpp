#include "main/helper_mode.h"

#include <string>

#include "platform/process.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/bootstrap_paths.h"
#include "update/helper_report.h"
#include "update/helper_run.h"
#include "update/private_entry.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::main {
namespace {

constexpr std::string_view kUnknownOperation = "Unknown helper operation";
constexpr std::string_view kTokenRequired = "Helper request token required";
constexpr std::string_view kTokenMismatch = "Helper request token mismatch";

namespace operation_word = update_core::helper_operation;

// The request of a check or apply, read for the token given on the command line.
Result<update::Request> read_request(const update::Context& context, const LauncherArgs& options) {
  const auto token = options.find(kLauncherToken);
  if (token == options.end()) {
    return fail(kTokenRequired);
  }
  TW_TRY(update_core::check_token(token->second));
  const std::filesystem::path path = update_core::request_file_path(context, token->second);
  TW_TRY(update_core::refuse_shared_in_folder(path));
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      safe_fs::read_bounded(path, update_core::kRequestMaxBytes));
  TW_ASSIGN_OR_RETURN(update::Request request,
                      release::parse_json_record<update::Request>(bytes));
  if (request.token != token->second) {
    return fail(kTokenMismatch);
  }
  return request;
}

}  // namespace

update::Report helper_failure_report(const Result<update::Report>& result,
                                     std::string_view operation,
                                     const std::optional<update::Request>& request,
                                     const update::Context& context) {
  if (result) {
    return *result;
  }
  update::Report report;
  report.ok = false;
  report.operation = std::string(operation);
  report.stage = std::string(update_core::report_stage::kLocking);
  report.message = update_core::report_message(result.error());
  report.version = context.config.update.version;
  report.sequence = context.config.update.sequence;
  const Result<update::Pointer> pointer = update_core::read_pointer(context);
  report.target = pointer ? pointer->target : std::string();
  report.helper_pid = platform::current_process_id();
  report.token = request ? request->token : std::string();
  return report;
}

Result<int> run_helper_mode(const update::Context& context, const LauncherArgs& options) {
  const std::string& operation = options.find(kLauncherHelper)->second;
  if (operation != operation_word::kCheck && operation != operation_word::kApply &&
      operation != operation_word::kRecover) {
    return fail(kUnknownOperation);
  }
  std::optional<update::Request> request;
  std::filesystem::path report_path = update_core::recover_report_path(context);
  if (operation != operation_word::kRecover) {
    TW_ASSIGN_OR_RETURN(request, read_request(context, options));
    report_path = update_core::report_file_path(context, request->token);
  }
  // Nothing is written into an installation that does not hold this helper copy.
  TW_TRY(update_core::check_helper_installation(context));
  const Result<update::Report> run =
      update_core::run_helper(context, operation, request, report_path);
  const update::Report report = helper_failure_report(run, operation, request, context);
  TW_TRY(update_core::write_json_atomic(report_path, report));
  return report.ok ? kExitHelperOk : kExitHelperFailed;
}

}  // namespace tarnwhistle::main
