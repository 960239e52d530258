// Whether two paths, or a running process's image and a path, name the same executable file.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "platform/process.h"

namespace tarnwhistle::launch {

// Success when both paths name the same file: each is refused when it passes through a link
// (safe_fs::refuse_reparse, first then second), resolved to the final path the file system
// gives for it ("Filesystem refused: {}"), and the two final paths must be equal component by
// component; otherwise "Client executable mismatch". Two spellings of one path that differ only
// in repeated separators, or in letter case where the file system ignores it, match.
[[nodiscard]] Status check_executable_path(const std::filesystem::path& first,
                                           const std::filesystem::path& second);

// check_executable_path for the image of a running process: an image whose file was removed or
// replaced since the process started is "Client executable mismatch" whatever stands at its
// path now.
[[nodiscard]] Status check_running_image(const platform::ProcessImage& image,
                                         const std::filesystem::path& expected);

}  // namespace tarnwhistle::launch
