// The Setup-mode command line: the arguments read as name/value pairs into the option map that
// Setup runs with.
#pragma once

#include <span>
#include <string>

#include "common/result.h"
#include "installer/operation.h"

namespace tarnwhistle::main {

using InstallerArgs = installer::Options;

inline constexpr std::string_view kInstallerArgumentValueMissing =
    "Installer argument value missing";
inline constexpr std::string_view kDuplicateOrUnknownInstallerArgument =
    "Duplicate or unknown installer argument";

// `args` without the program path. An odd count is "Installer argument value missing" before any
// name is looked at; then each pair's name must be one of the four Setup options, not seen before,
// with a non-empty value, else "Duplicate or unknown installer argument". A name joined to its
// value with "=" is not split: it is an unknown name.
[[nodiscard]] Result<InstallerArgs> parse_installer_args(std::span<const std::string> args);

}  // namespace tarnwhistle::main
