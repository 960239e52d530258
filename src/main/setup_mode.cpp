#include "main/setup_mode.h"

#include <cstdio>
#include <filesystem>

#include "installer/operation.h"
#include "installer/report_place.h"
#include "main/report_fatal.h"
#include "main/setup_args.h"
#include "main/setup_report.h"
#include "platform/file.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::main {
namespace {

// Creates the report file that this run owns: nothing may exist at the path yet, and it may not
// lie where Setup keeps or creates its own files.
Result<platform::File> create_report_file(const InstallerArgs& options) {
  const auto report = options.find(std::string(installer::kReportOption));
  if (report == options.end()) {
    return fail(kFreshInstallerReportRequired);
  }
  const std::filesystem::path path(report->second);
  if (!path.is_absolute()) {
    return fail(kInstallerReportMustBeFresh);
  }
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (exists) {
    return fail(kInstallerReportMustBeFresh);
  }
  TW_TRY(installer::check_report_place(path, options));
  return safe_fs::create_new_file(path);
}

Status write_report(platform::File file, std::string_view bytes) {
  TW_TRY(safe_fs::filesystem_refused(file.write_all(bytes)));
  TW_TRY(safe_fs::filesystem_refused(file.sync()));
  file.close();
  return {};
}

Status run_with_report(std::span<const std::string> args) {
  TW_ASSIGN_OR_RETURN(const auto options, parse_installer_args(args));
  TW_ASSIGN_OR_RETURN(auto report_file, create_report_file(options));

  const auto operation_option = options.find(std::string(installer::kOperationOption));
  const std::string operation =
      operation_option == options.end() ? std::string() : operation_option->second;
  const auto outcome = installer::run_operation(operation, options);

  // The report's own failures come first; the file handle closes on every path.
  TW_ASSIGN_OR_RETURN(const auto bytes, encode_setup_report(compose_setup_report(operation, outcome)));
  TW_TRY(write_report(std::move(report_file), bytes));
  if (!outcome) {
    return fail(outcome.error());
  }
  return {};
}

}  // namespace

int run_setup_mode(std::span<const std::string> args) {
  const auto done = run_with_report(args);
  if (!done) {
    // Setup refusals go to standard error only, never to a message box.
    const std::string line = "Installer refused: " + done.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return kExitRefused;
  }
  return 0;
}

}  // namespace tarnwhistle::main
