// Shared by the operations of this module only: the inspection every operation begins with.
#pragma once

#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

// refuse_reparse on `path`, giving the absolute path it inspected. Operations then act on that
// path, so what was inspected is exactly what is opened, even if the current directory moves.
[[nodiscard]] Result<Path> inspected(const Path& path);

}  // namespace tarnwhistle::safe_fs
