// Writes one file of the demo's output whole: to a temporary name beside it, then renamed into
// place, so a server that already serves the folder never hands out half a file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::demo {

enum class FileMode { kPublic, kPrivate };  // 0644, or 0600 for a private key

// Creates the parent folders; fails with the path and the cause.
[[nodiscard]] Status write_whole(const std::filesystem::path& path, std::string_view bytes,
                                 FileMode mode = FileMode::kPublic);

}  // namespace tarnwhistle::demo
