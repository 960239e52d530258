// Feeds arbitrary Setup command lines (arguments separated by NUL bytes) through the option
// parser and the report writer, and checks that a report is either refused or compact JSON that
// reads back strictly to exactly the texts it was given: never invalid JSON, never over its bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "main/setup_args.h"
#include "main/setup_report.h"
#include "records/parse_json_record.h"

namespace {

namespace tw = tarnwhistle;
using tw::fuzzing::require;

// A report in the shape the writer gives for an answer holding only `game_root`.
struct RootReport {
  std::uint64_t format = 0;
  std::string game_root;
  std::string message;
  bool ok = false;
  std::string operation;
  static constexpr std::string_view kRecordName = "RootReport";
  static constexpr auto fields() {
    return std::tuple{tw::records::field("format", &RootReport::format),
                      tw::records::field("game_root", &RootReport::game_root),
                      tw::records::field("message", &RootReport::message),
                      tw::records::field("ok", &RootReport::ok),
                      tw::records::field("operation", &RootReport::operation)};
  }
};

// A refusal's report: the four keys alone.
struct RefusalReport {
  std::uint64_t format = 0;
  std::string message;
  bool ok = false;
  std::string operation;
  static constexpr std::string_view kRecordName = "RefusalReport";
  static constexpr auto fields() {
    return std::tuple{tw::records::field("format", &RefusalReport::format),
                      tw::records::field("message", &RefusalReport::message),
                      tw::records::field("ok", &RefusalReport::ok),
                      tw::records::field("operation", &RefusalReport::operation)};
  }
};

std::vector<std::string> split_arguments(std::string_view bytes) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      args.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

std::string value_of(const tw::main::InstallerArgs& options, std::string_view name) {
  const auto found = options.find(std::string(name));
  return found == options.end() ? std::string() : found->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto args =
      split_arguments(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto options = tw::main::parse_installer_args(args);
  if (!options) {
    require(options.error() == tw::main::kInstallerArgumentValueMissing ||
            options.error() == tw::main::kDuplicateOrUnknownInstallerArgument);
    return 0;
  }
  const std::string operation = value_of(*options, tw::installer::kOperationOption);
  const std::string root = value_of(*options, tw::installer::kGameRootOption);
  const std::string refusal = value_of(*options, tw::installer::kReportOption);
  const bool answered = !root.empty();
  const tw::Result<tw::installer::Answer> outcome =
      answered ? tw::Result<tw::installer::Answer>(tw::installer::Answer{{"game_root", root}})
               : tw::fail(refusal);

  const auto bytes =
      tw::main::encode_setup_report(tw::main::compose_setup_report(operation, outcome));
  const bool utf8 = tw::is_valid_utf8(operation) &&
                    tw::is_valid_utf8(answered ? root : refusal);
  if (!bytes) {
    require(bytes.error() == tw::main::kInstallerReportQuotaRefused ||
            (bytes.error() == tw::main::kInstallerReportEncodingRefused && !utf8));
    return 0;
  }
  require(utf8 && bytes->size() <= tw::main::kInstallerReportMaxBytes);
  if (answered) {
    const auto report = tw::release::parse_json_record<RootReport>(*bytes);
    require(report.has_value() && report->format == 1 && report->ok &&
            report->game_root == root && report->operation == operation &&
            report->message == tw::main::kSetupOperationComplete);
  } else {
    const auto report = tw::release::parse_json_record<RefusalReport>(*bytes);
    require(report.has_value() && report->format == 1 && !report->ok &&
            report->message == refusal && report->operation == operation);
  }
  return 0;
}
