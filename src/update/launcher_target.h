// The rule for a launcher target: the executable path that an update replaces, as records and
// Setup name it.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "update/context.h"

namespace tarnwhistle::update_core {

// Gives `path` unchanged once, in this order: it is absolute, it names the same path as its
// absolute form when compared component by component ("/" and "\" both separate; repeated
// separators, a trailing one and "." components make no difference, a ".." does), and its
// extension is "exe" in any letter case ("Fixed launcher target refused"; errors of
// safe_fs::absolute_no_parent itself pass unchanged); refuse_reparse of it; it has a parent
// folder ("Launcher target parent missing"); that folder exists (canonical_path: "Filesystem
// refused: {}"), and so does the bootstrap folder; the folder is not the bootstrap folder and
// does not lie inside it ("Launcher target inside bootstrap refused").
[[nodiscard]] Result<std::filesystem::path> launcher_target(const update::Context& context,
                                                            const std::filesystem::path& path);

}  // namespace tarnwhistle::update_core
