// The helper's report: the file through which a helper run tells the launcher that asked for it
// (or, after a recovery, whoever looks) how far it got. It is rewritten whole at every stage
// change, so a reader sees one stage or the next, never a mix.
//
// Stage words in the order a run meets them:
//   locking -> manifest -> signature -> validating -> current | available
//                                                  -> archive -> prepared -> replacing
//                                                     -> waiting_ack -> complete
//   recover: locking -> ready | recovered | replacing -> waiting_ack -> complete
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

namespace report_stage {
inline constexpr std::string_view kLocking = "locking";
inline constexpr std::string_view kManifest = "manifest";
inline constexpr std::string_view kSignature = "signature";
inline constexpr std::string_view kValidating = "validating";
inline constexpr std::string_view kCurrent = "current";
inline constexpr std::string_view kAvailable = "available";
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kPrepared = "prepared";
inline constexpr std::string_view kReplacing = "replacing";
inline constexpr std::string_view kWaitingAck = "waiting_ack";
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kRecovered = "recovered";
}  // namespace report_stage

namespace helper_operation {
inline constexpr std::string_view kCheck = "check";
inline constexpr std::string_view kApply = "apply";
inline constexpr std::string_view kRecover = "recover";
}  // namespace helper_operation

// A failure text is stored in the report's message cut to this many characters.
inline constexpr std::size_t kReportMessageCharacters = 512;
// The most bytes of a request file that are read.
inline constexpr std::uint64_t kRequestMaxBytes = 4096;

inline constexpr std::string_view kRecoverReportFileName = "update-report.json";

// "request-<token>" in the bootstrap folder, and its request.json and report.json. The token
// must already have passed check_token.
[[nodiscard]] std::filesystem::path request_dir(const update::Context& context,
                                                std::string_view token);
[[nodiscard]] std::filesystem::path request_file_path(const update::Context& context,
                                                      std::string_view token);
[[nodiscard]] std::filesystem::path report_file_path(const update::Context& context,
                                                     std::string_view token);
// update-report.json in the bootstrap folder: where a recovery reports.
[[nodiscard]] std::filesystem::path recover_report_path(const update::Context& context);

// The first 512 characters of a failure text, as the report's message holds it.
[[nodiscard]] std::string report_message(std::string_view error);

// Sets the stage, clears the download figures (they belong to the stage that ended) and writes
// the whole report to `report_path` with the atomic record writer, whose error is returned.
[[nodiscard]] Status set_report_stage(update::Report& report,
                                      const std::filesystem::path& report_path,
                                      std::string_view stage, const Clock& clock = Clock::real());

// A final stage, set in the report without writing it: the helper frame writes the last report.
void set_final_stage(update::Report& report, std::string_view stage);

}  // namespace tarnwhistle::update_core
