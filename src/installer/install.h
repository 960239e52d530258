// The install transaction: carries out one prepared journal so that rerunning the same Setup after
// an interruption at any point completes the same installation, and a file that something else
// changed meanwhile stops it instead of being overwritten. Nothing is undone once the game root
// has taken its write probe; before that, a fresh journal is taken back (first_changes.h).
//
//   after values -> resume guard on the four metadata files -> launcher state checks
//   -> existing target is this executable -> install-pending.json (first change on disk)
//   -> game root -> write probe (a failure up to here takes a fresh journal back)
//   -> locks of a new game root -> target folder -> helper bundle
//   -> launcher copy (temporary copy, moved into place) -> active.json, launcher-state.json,
//   install.json, setup-registration.json -> read-back -> bootstrap entry
//   -> setup-last-completed.json -> install-pending.json removed -> uninstalled.json removed
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/context.h"
#include "update_core/journal_records.h"

namespace tarnwhistle::installer {

inline constexpr std::string_view kLastCompletedFileName = "setup-last-completed.json";
inline constexpr std::string_view kUninstalledFileName = "uninstalled.json";

// Runs the journal for `game_root`, installing the running Setup executable `executable`. The
// caller holds the Setup locks. A fresh journal whose game root cannot be made or cannot take the
// write probe is removed again, with the folders made for the root, and the failure keeps its
// text. Any other failure leaves the journal pending (once written) and whatever was written in
// place, for the same Setup to resume.
[[nodiscard]] Status run_install(const update::Context& context,
                                 const std::filesystem::path& game_root, Pending journal,
                                 const std::filesystem::path& executable);

// The file at `path` is absent while `before` is none too, or holds `before` or `after` (Base64
// texts), else "Interrupted Setup metadata changed; inspection required".
[[nodiscard]] Status check_resumed_metadata(const std::filesystem::path& path,
                                            const std::optional<std::string>& before,
                                            std::string_view after);

// Writes the bytes of the Base64 text `base64` to `path` through "<stem>.install.tmp": decoded
// ("Setup journal refused"), at most 4096 bytes ("Installer metadata quota refused"), not empty
// and without a byte-order mark ("JSON size/BOM refused"), one JSON value ("Strict JSON refused:
// {}"); a leftover temporary file must hold the same bytes ("Setup temporary metadata changed").
[[nodiscard]] Status write_metadata(const std::filesystem::path& path, std::string_view base64);

// No update transaction pending ("Launcher transaction requires recovery before Setup") and no
// registered launcher running but this process ("Launcher is running; close it before Setup").
[[nodiscard]] Status ensure_launcher_idle(const update::Context& context);

}  // namespace tarnwhistle::installer
