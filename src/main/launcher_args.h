// The launcher's own small command line: the options its processes pass each other (the update
// worker to its helper, the helper to the relaunched launcher, the bootstrap script to the helper).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::main {

inline constexpr std::string_view kLauncherHelper = "--launcher-helper";
inline constexpr std::string_view kLauncherToken = "--launcher-token";
inline constexpr std::string_view kLauncherUpdateToken = "--launcher-update-token";
inline constexpr std::string_view kLauncherBootstrapStarted = "--launcher-bootstrap-started";

// Option name to value; a flag given alone holds "true".
using LauncherArgs = std::map<std::string, std::string, std::less<>>;

// Parses the arguments (without the program path). When no argument begins with "--launcher-" or
// "--update-fixture-" the map is empty and every argument is ignored. Otherwise every argument must
// form a known option ("Launcher argument value missing", "Unknown launcher argument",
// "Duplicate or empty launcher argument"; the first failing argument decides).
[[nodiscard]] Result<LauncherArgs> parse_launcher_args(std::span<const std::string> args);

// True when the bootstrap flag is present, whatever its value.
[[nodiscard]] bool bootstrap_started_flag(const LauncherArgs& args);

}  // namespace tarnwhistle::main
