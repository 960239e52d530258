// Turning paths into absolute ones, lexically or through the file system.
//
// Paths: POSIX has one root "/" and "/" as its only separator; "\" is an ordinary character.
// A path is absolute when it begins with "/". Windows has drive letters, UNC names and the
// verbatim form "\\?\", which POSIX has no counterpart for.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::platform {

// The fixed description for an empty path given to absolute_path.
inline constexpr std::string_view kEmptyPathText = "cannot make an empty path absolute";

// The absolute form of `path`: a relative path is joined to the current directory, then "." and
// ".." components are resolved lexically, without looking at the file system (".." at the root
// stays at the root), as Windows' GetFullPathNameW does. Doubled separators collapse and a
// trailing one is dropped, so "/a/file/" names the entry "/a/file" whatever its kind. An empty
// path fails with kEmptyPathText and a path with a NUL with kNulInPathText, both before any system
// call. On Windows a verbatim path is returned unchanged, ".." and all.
[[nodiscard]] Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// The final path of an existing entry with every link resolved (realpath; Windows:
// GetFinalPathNameByHandleW).
[[nodiscard]] Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace tarnwhistle::platform
