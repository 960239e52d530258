// Validation of the game archive against the signed inventory, before anything is extracted.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "release/manifest_types.h"

namespace tarnwhistle::safe_zip {

// Opens the archive as a regular file (the safe file layer's refusals apply), walks its whole
// structure and binds every entry to exactly one file of `manifest.files`; closes the file before
// it returns. Gives success or the walk's first refusal (see walk_archive). Reads headers only
// and writes nothing.
[[nodiscard]] Status validate_archive(const std::filesystem::path& archive,
                                      const release::Manifest& manifest);

}  // namespace tarnwhistle::safe_zip
