// The bootstrap folder and what it holds (script, desktop entry, records, helper bundles) must be
// the user's own: an entry that another user owns, or that its group or others may write, could
// be changed between the launcher's check and its use, as a planted link could, so it is refused
// the same way, before anything runs or is written.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "platform/file.h"
#include "update/context.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kBootstrapEntryShared =
    "Bootstrap entry open to other users refused";

// Success for an absent entry, for one of the user's own that only the user may write, and for
// a link (the reparse checks refuse those with their own text, and nothing behind a link is
// examined); otherwise "Bootstrap entry open to other users refused". An inspection failure is
// "Filesystem refused: {}".
[[nodiscard]] Status refuse_shared_entry(const std::filesystem::path& path);

// refuse_shared_entry of the folder that holds `entry`, then of `entry`: a file in a request or
// transaction folder stays the user's own only while that folder does too.
[[nodiscard]] Status refuse_shared_in_folder(const std::filesystem::path& entry);

// refuse_shared_entry of the bootstrap folder itself.
[[nodiscard]] Status refuse_shared_bootstrap(const update::Context& context);

// refuse_shared_entry's rule judged on an open file itself, so what is judged is what the handle
// reads even when the entry at its path was swapped after a check by path: "Bootstrap entry open
// to other users refused", or "Filesystem refused: {}" when it cannot be inspected.
[[nodiscard]] Status refuse_shared_file(const platform::File& file);

// Creates the bootstrap folder (and its missing parents) when it is missing, for the user alone:
// nothing in it is for other users (POSIX 0700). An existing one of the user's that an earlier
// build made 0755 is narrowed; one that group or others may write is left for
// refuse_shared_bootstrap to refuse; one of another user is refused ("Filesystem refused: {}").
[[nodiscard]] Status create_bootstrap_folder(const update::Context& context);

}  // namespace tarnwhistle::update_core
