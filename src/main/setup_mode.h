// Setup mode: the executable run as its own Setup by an installation package.
//
//   option pairs -> report path: given, absolute, nothing there, outside the launcher's and the
//   game roots' folders -> report file created new and held -> the Setup operation -> report
//   composed, encoded (<= 16384 bytes), written, flushed, closed -> exit 0, or "Installer
//   refused: {}" on standard error and exit 2
//
// A refusal before the report file is created leaves no file; afterwards the file stays, holding
// the whole report (also when the operation refused), or nothing or part of it when the report
// itself could not be encoded or written. Never shows a window or a message box.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwhistle::main {

inline constexpr std::string_view kFreshInstallerReportRequired = "Fresh installer report required";
inline constexpr std::string_view kInstallerReportMustBeFresh =
    "Installer report must be a fresh absolute file";

// `args` without the program path. Gives the exit code: 0 on success, 2 on any refusal.
[[nodiscard]] int run_setup_mode(std::span<const std::string> args);

}  // namespace tarnwhistle::main
