// The small game payload that the safe_zip tests start from, and the checks they share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/zip_builder.h"

namespace tarnwhistle::safe_zip::testing_support {

// Game executable (deflated), a text file (stored) and a level file of incompressible bytes
// (deflated), in that central directory order.
[[nodiscard]] tarnwhistle::testing::ZipBuilder game_archive();
[[nodiscard]] std::string executable_content();
[[nodiscard]] std::string readme_content();
[[nodiscard]] std::string level_content();
// `size` deterministic bytes that do not compress.
[[nodiscard]] std::string random_bytes(std::size_t size, std::uint32_t seed);

// Every path under `root`, relative to it, in sorted order.
[[nodiscard]] std::vector<std::string> tree(const std::filesystem::path& root);

}  // namespace tarnwhistle::safe_zip::testing_support
