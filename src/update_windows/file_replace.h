// The file primitives of the launcher replacement: replacing a file while keeping a backup, and
// the canonical path of an existing file or folder.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::update_windows {

// `replacement` takes the name `replaced`, whose file is kept as `backup` (Windows: ReplaceFileW;
// here platform::replace_with_backup: a hard link as the backup, a rename over the target, the
// folders flushed). Refusals: refuse_reparse of the three paths in this order, "Process NUL
// refused" for any of them, "Launcher replacement refused: {}" with the system error. Retries
// and the checks around the replacement are the caller's.
[[nodiscard]] Status replace_file(const std::filesystem::path& replaced,
                                  const std::filesystem::path& replacement,
                                  const std::filesystem::path& backup);

// The final path of an existing file or folder, every link resolved (Windows: the "\\?\" form of
// GetFinalPathNameByHandleW). refuse_reparse first; a missing path is "Filesystem refused: {}".
[[nodiscard]] Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace tarnwhistle::update_windows
