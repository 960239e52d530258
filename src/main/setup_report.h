// The Setup report: what the operation answered, with the four keys of the launcher core on top,
// as one compact JSON object whose keys are in byte order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "installer/answer.h"

namespace tarnwhistle::main {

inline constexpr std::size_t kInstallerReportMaxBytes = 16384;
inline constexpr std::string_view kSetupOperationComplete = "Setup operation complete";
inline constexpr std::string_view kInstallerReportEncodingRefused =
    "Installer report encoding refused";
inline constexpr std::string_view kInstallerReportQuotaRefused = "Installer report quota refused";

// The answered object (an empty one for a refusal) with `format` 1, `operation`, `ok` and
// `message` ("Setup operation complete", or the refusal text) replacing any key of those names.
[[nodiscard]] installer::Answer compose_setup_report(std::string_view operation,
                                                     const Result<installer::Answer>& outcome);

// The report's bytes: compact, keys in byte order. A text that is not UTF-8, key or value, is
// "Installer report encoding refused" (never invalid JSON); more than 16384 bytes is "Installer
// report quota refused".
[[nodiscard]] Result<std::string> encode_setup_report(const installer::Answer& report);

}  // namespace tarnwhistle::main
