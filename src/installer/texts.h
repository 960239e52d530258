// The fixed refusal texts of Setup's installer core that more than one file gives.
#pragma once

#include <string_view>

namespace tarnwhistle::installer::texts {

// Every mismatch among formats, target paths and game root in verify_registration gives this one
// text, so the refusal does not say which comparison failed.
inline constexpr std::string_view kRegistrationInconsistent = "T6 Setup registration inconsistent";
inline constexpr std::string_view kGameConfigurationMissing = "T6 game configuration missing";
inline constexpr std::string_view kLauncherDiffersFromHelper =
    "Registered launcher differs from its helper";
// Given only when the launcher file is missing and uninstalled.json does not hold format 1 with
// the same target and bundle as the active pointer.
inline constexpr std::string_view kMissingLauncherInspection =
    "Missing T6 launcher requires inspection";
inline constexpr std::string_view kDestinationNotEmpty = "Game destination is not empty";
inline constexpr std::string_view kForeignVersion =
    "Setup only reinstalls this T6 version; foreign upgrade/downgrade refused";
inline constexpr std::string_view kIdenticalExecutableOnly =
    "Setup only reinstalls the identical T6 executable";
inline constexpr std::string_view kJournalRefused = "Setup journal refused";
inline constexpr std::string_view kEncodingRefused = "Installer encoding refused";
inline constexpr std::string_view kRegisteredStateMissing = "Registered T6 state missing";

}  // namespace tarnwhistle::installer::texts
