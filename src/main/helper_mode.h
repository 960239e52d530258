// The update-helper mode of the launcher's start-up: a process started with
// "--launcher-helper=<operation>" runs one step of the self-update, writes its report and ends
// with the report's verdict as its exit code.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "main/launcher_args.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::main {

// Exit codes of a helper run whose report was written.
inline constexpr int kExitHelperOk = 0;
inline constexpr int kExitHelperFailed = 1;

// The report to write for a helper run: a report that run_helper gave passes unchanged; an
// error becomes a failure report (stage "locking", the error's first 512 characters, the
// running build's version and the configured sequence, the pointer's target or empty when it
// cannot be read).
[[nodiscard]] update::Report helper_failure_report(const Result<update::Report>& result,
                                                   std::string_view operation,
                                                   const std::optional<update::Request>& request,
                                                   const update::Context& context);

// Runs the helper mode for the options: the operation ("Unknown helper operation"), for check
// and apply the token ("Helper request token required", "Launcher token refused") and the
// request of request-<token> ("Bootstrap entry open to other users refused" unless the folder and
// the file are the user's own; at most 4096 bytes, strict; "Helper request token mismatch"),
// then the run and its report. Gives the exit code once the report is written (0 when it says
// ok, 1 otherwise); an error text (nothing written) is the caller's fatal refusal.
[[nodiscard]] Result<int> run_helper_mode(const update::Context& context,
                                          const LauncherArgs& options);

}  // namespace tarnwhistle::main
