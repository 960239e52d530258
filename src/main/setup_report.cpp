#include "main/setup_report.h"

#include <type_traits>
#include <variant>

#include "records/json_object_writer.h"
#include "records/json_writer.h"

namespace tarnwhistle::main {
namespace {

bool append_value(std::string& out, const installer::AnswerValue& value) {
  return std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return records::append_json_string(out, v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          records::append_json_unsigned(out, v);
          return true;
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
          return true;
        } else {
          out += '[';
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i != 0) {
              out += ',';
            }
            if (!records::append_json_string(out, v[i])) {
              return false;
            }
          }
          out += ']';
          return true;
        }
      },
      value);
}

}  // namespace

installer::Answer compose_setup_report(std::string_view operation,
                                       const Result<installer::Answer>& outcome) {
  installer::Answer report = outcome ? *outcome : installer::Answer{};
  report["format"] = std::uint64_t{1};
  report["operation"] = std::string(operation);
  report["ok"] = outcome.has_value();
  report["message"] = outcome ? std::string(kSetupOperationComplete) : outcome.error();
  return report;
}

Result<std::string> encode_setup_report(const installer::Answer& report) {
  std::string out;
  records::JsonObjectWriter object(out);
  // std::map keeps its keys in std::string order, which compares bytes as unsigned values.
  for (const auto& [key, value] : report) {
    if (!object.begin_member(key) || !append_value(object.out(), value)) {
      return fail(kInstallerReportEncodingRefused);
    }
  }
  object.close();
  if (out.size() > kInstallerReportMaxBytes) {
    return fail(kInstallerReportQuotaRefused);
  }
  return out;
}

}  // namespace tarnwhistle::main
