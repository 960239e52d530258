// The bootstrap entry: the script Start-Tarnwhistle.sh and the desktop entry "Tarnwhistle
// Launcher.desktop" in the bootstrap folder, a way to start the launcher that still works after
// an interrupted update (see bootstrap_script.h and desktop_entry.h).
//
//   script exists? -> it must equal the built-in text byte for byte (never rewritten); a stale
//                     partial copy beside it goes
//   otherwise      -> written under a partial name, flushed, verified, moved into place
//   desktop entry exists? -> done, whatever it holds (a stale partial copy beside it goes)
//   otherwise      -> built for this folder, written the same way
//
// Both files are created once and never refreshed; a kill at any instant leaves each either
// absent or whole. Runs at every direct start under launcher-update.lock and in Setup's install.
#pragma once

#include <string_view>

#include "common/result.h"
#include "update/context.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kBootstrapEntryDiffers = "Existing bootstrap entry differs";

// In order: refuse_reparse and path_exists of the script; an existing script is read with
// read_bounded (8192 bytes: "Metadata size refused" for an empty or larger one) and must equal
// the built-in text ("Existing bootstrap entry differs"); a missing one is placed new (0755).
// Then refuse_reparse and path_exists of the desktop entry; an existing one is accepted as it
// is; a missing one is built ("Launcher shortcut creation failed" for a folder whose path the
// format cannot carry) and placed new (0755). Errors of the file layer pass through unchanged.
[[nodiscard]] Status ensure_bootstrap_entry(const update::Context& context);

// Every refusal that ensure_bootstrap_entry's checks would give, in its order, with its writes
// left out: the folder open to other users; an existing script that is a link, open to others,
// empty or too large, or not the built-in text ("Existing bootstrap entry differs"); an existing
// desktop entry that is a link or open to others; for a missing one, a folder path the entry
// cannot carry ("Launcher shortcut creation failed"). Writes nothing, so an operation that ends
// with ensure_bootstrap_entry calls this before its first write and a refusal leaves everything
// as it was. Only what the writes themselves may meet is left to ensure_bootstrap_entry, which
// checks everything again at its own step.
[[nodiscard]] Status check_bootstrap_entry(const update::Context& context);

}  // namespace tarnwhistle::update_core
