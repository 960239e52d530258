// Moves of a file its caller has just flushed through its own handle and not written since: the
// record writer's temporary file, a placed file's partial name. The move then flushes only the
// folders (platform::move_flushed_*); its texts and every other effect are those of the plain
// moves in safe_fs.h.
#pragma once

#include "common/result.h"
#include "platform/file_system.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

// rename_no_replace for a flushed file.
[[nodiscard]] Status rename_flushed_no_replace(const Path& source, const Path& destination);

// replace_file for a flushed file, telling the cause of a failure: kDestinationHeld while a
// reader holds the destination ("Session persistence refused: {}" with the hold's OS error),
// kFailed for every other refusal, with the texts of replace_file.
[[nodiscard]] platform::ReplaceStatus try_replace_flushed_file(const Path& source,
                                                              const Path& destination);

}  // namespace tarnwhistle::safe_fs
