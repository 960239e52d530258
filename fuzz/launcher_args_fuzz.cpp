// The launcher's own command-line options (the ones its processes pass each other) and the update
// token rule their token values must pass. The input is the argument list, split at NUL bytes.
// Arguments that name no launcher option are ignored; an accepted list holds only known options
// with values, written again as "name=value" it reads back the same, and only a token of 32
// lower-case hexadecimal characters passes the token rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "main/launcher_args.h"
#include "update/bootstrap_paths.h"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    args.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  const Result<main::LauncherArgs> parsed = main::parse_launcher_args(args);
  const bool mentioned = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.starts_with("--launcher-") || arg.starts_with("--update-fixture-");
  });
  fuzzing::require(mentioned || (parsed && parsed->empty()));
  if (!parsed) {
    return 0;
  }
  std::vector<std::string> again;
  for (const auto& [name, value] : *parsed) {
    fuzzing::require(name.starts_with("--launcher-") && !value.empty());
    again.push_back(name + "=" + value);
  }
  fuzzing::require(main::parse_launcher_args(again) == parsed);
  for (const std::string_view name : {main::kLauncherToken, main::kLauncherUpdateToken}) {
    const auto token = parsed->find(name);
    if (token != parsed->end() && update_core::check_token(token->second)) {
      fuzzing::require(token->second.size() == 32 &&
                       std::all_of(token->second.begin(), token->second.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       }));
    }
  }
  return 0;
}
