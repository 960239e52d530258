/*
 * Builds the per-request file paths under the bootstrap folder and updates the report's stage. A
 * stage change writes the whole record atomically, while a final stage is only set in memory.
 */
#include "update/helper_report.h"

#include "common/utf8.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {

std::filesystem::path request_dir(const update::Context& context, std::string_view token) {
  return context.bootstrap / ("request-" + std::string(token));
}

std::filesystem::path request_file_path(const update::Context& context, std::string_view token) {
  return request_dir(context, token) / "request.json";
}

std::filesystem::path report_file_path(const update::Context& context, std::string_view token) {
  return request_dir(context, token) / "report.json";
}

std::filesystem::path recover_report_path(const update::Context& context) {
  return context.bootstrap / kRecoverReportFileName;
}

std::string report_message(std::string_view error) {
  return first_characters(error, kReportMessageCharacters);
}

void set_final_stage(update::Report& report, std::string_view stage) {
  report.stage = std::string(stage);
  report.downloaded = 0;
  report.total = 0;
}

Status set_report_stage(update::Report& report, const std::filesystem::path& report_path,
                        std::string_view stage, const Clock& clock) {
  // Both functions change the same fields, and only the write differs. A failed write leaves the
  // new stage in the in-memory report anyway.
  set_final_stage(report, stage);
  return write_json_atomic(report_path, report, clock);
}

}  // namespace tarnwhistle::update_core
