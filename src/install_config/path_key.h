// Comparison forms of paths for the game-root rules.
//
// POSIX: "/" is the only separator and "\" an ordinary name character, so keys keep "/" and never
// turn "\" into a separator. Repeated separators count as one, as they do for the file system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwhistle::install_config {

// The path's text (bytes that are not UTF-8 become U+FFFD), repeated "/" collapsed, every
// trailing "/" removed, then lower-cased with the full Unicode mapping.
[[nodiscard]] std::string path_key(const std::filesystem::path& path);

// True when key(path) equals key(base) or begins with key(base) followed by "/".
[[nodiscard]] bool same_or_under(const std::filesystem::path& path,
                                 const std::filesystem::path& base);

// The names of the path's components in order, without separators: repeated and trailing
// separators vanish; "." and ".." stay as names.
[[nodiscard]] std::vector<std::string> path_components(const std::filesystem::path& path);

// Path equality of the start-up gate: both absolute or both relative, and equal component lists
// (letter case counts).
[[nodiscard]] bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnwhistle::install_config
