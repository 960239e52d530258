#include "main/setup_args.h"

#include <array>
#include <algorithm>

namespace tarnwhistle::main {
namespace {

constexpr std::array<std::string_view, 4> kKnownOptions = {
    installer::kOperationOption, installer::kReportOption, installer::kGameRootOption,
    installer::kRemoveGameOption};

}  // namespace

Result<InstallerArgs> parse_installer_args(std::span<const std::string> args) {
  if (args.size() % 2 != 0) {
    return fail(kInstallerArgumentValueMissing);
  }
  InstallerArgs options;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const auto& name = args[i];
    const auto& value = args[i + 1];
    const bool known = std::ranges::find(kKnownOptions, name) != kKnownOptions.end();
    if (!known || value.empty() || !options.emplace(name, value).second) {
      return fail(kDuplicateOrUnknownInstallerArgument);
    }
  }
  return options;
}

}  // namespace tarnwhistle::main
