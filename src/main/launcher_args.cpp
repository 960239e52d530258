#include "main/launcher_args.h"

#include <array>

namespace tarnwhistle::main {
namespace {

constexpr std::array<std::string_view, 4> kKnownOptions = {
    kLauncherHelper, kLauncherToken, kLauncherUpdateToken, kLauncherBootstrapStarted};
// Flags take no value when given alone. The fixture flag is never a known option, so naming it
// here only makes it refused as unknown rather than as missing its value.
constexpr std::array<std::string_view, 2> kFlagNames = {kLauncherBootstrapStarted,
                                                        "--update-fixture-ui"};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  for (const auto known : names) {
    if (known == name) {
      return true;
    }
  }
  return false;
}

bool mentions_launcher_options(std::span<const std::string> args) {
  for (const auto& arg : args) {
    if (arg.starts_with("--launcher-") || arg.starts_with("--update-fixture-")) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<LauncherArgs> parse_launcher_args(std::span<const std::string> args) {
  LauncherArgs options;
  if (!mentions_launcher_options(args)) {
    return options;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name;
    std::string value;
    if (const auto equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (contains(kFlagNames, arg)) {
      name = arg;
      value = "true";
    } else {
      // The next argument is the value whatever it looks like, also another option name.
      if (i + 1 >= args.size()) {
        return fail("Launcher argument value missing");
      }
      name = arg;
      value = args[++i];
    }
    if (!contains(kKnownOptions, name)) {
      return fail("Unknown launcher argument");
    }
    if (value.empty() || options.contains(name)) {
      return fail("Duplicate or empty launcher argument");
    }
    options.emplace(std::move(name), std::move(value));
  }
  return options;
}

bool bootstrap_started_flag(const LauncherArgs& args) {
  return args.contains(kLauncherBootstrapStarted);
}

}  // namespace tarnwhistle::main
