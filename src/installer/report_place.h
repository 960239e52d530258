// Where a Setup report may not go: into the folders Setup keeps its own files in or creates. A
// report there is a file that this run creates and holds locked before the operation starts, so
// it could take the place of the journal or a record, or stand in a game root that must be
// empty, and stay there, blocking every later Setup until someone deleted it by hand.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "installer/operation.h"

namespace tarnwhistle::installer {

inline constexpr std::string_view kReportInSetupFoldersRefused =
    "Installer report inside launcher or game folders refused";

// Refuses the absolute `report` with "Installer report inside launcher or game folders refused"
// when it is, lies inside, or lies on the way to one of:
//   - the data folder <local app data>/TarnwhistleLauncher (records, journal, the bootstrap and
//     news folders) and its bootstrap folder,
//   - the program folder <local app data>/Programs/TarnwhistleLauncher,
//   - the configured game root (install.json's, else the default), which every operation reads
//     and install and uninstall lock,
//   - the "--game-root" of `options`, when the game-root rules accept it (they refuse any other
//     in the operation's report),
//   - the game root of a pending install-pending.json, read as info reads it, whichever
//     executable runs now: the rerun of that install fills and locks it.
// "On the way" is a folder of such a path that does not exist yet (an existing one is no fresh
// report anyway): a file there would keep Setup from creating the folder.
// Paths compare twice. By text, as Setup's file operations will use them: made absolute and
// lexically normalised ("." and ".." resolved, repeated and trailing "/" dropped), then component
// by component, byte for byte (POSIX names are case-sensitive). And on the disk, so that another
// mount of a folder (or of one of its parents) gets no further than its first path: a folder that
// exists holds the report when its identity (device and inode) is that of the report's nearest
// existing folder or of one of that folder's parents; a folder still to be created, when it
// starts from the same nearest existing folder as the report and their missing names nest.
// A folder's identity is learnt without reading or locking it, so a folder on the way that the
// caller may pass through but not list, or that another user holds locked, is no obstacle. A
// link on the report's way is refused by the file operations themselves; a failure to reach the
// report's existing folders is passed on. Folders that cannot be formed or looked at
// (LOCALAPPDATA unusable, install.json or the journal refused) keep what they can: the operation
// then refuses them in its prelude, before it writes anything.
[[nodiscard]] Status check_report_place(const std::filesystem::path& report,
                                        const Options& options);

}  // namespace tarnwhistle::installer
