// Replacing a file that readers may hold open. A reader's open (open_regular_file, and so every
// read_bounded) makes a replace of the file fail until the reader closes it; readers are brief,
// so a writer tries the replace again for a while before it gives up. Only that hold is waited
// out: any other failure is reported at once with its own error, since trying again cannot mend
// it, and after a failure past the rename (a folder flush the disk refused) the source is gone,
// so a new try would only hide the real cause behind "No such file or directory".
#pragma once

#include <chrono>
#include <functional>

#include "common/clock.h"
#include "common/result.h"
#include "platform/file_system.h"

namespace tarnwhistle::safe_fs {

struct ReplaceRetryLimits {
  // A replace that a reader holds up is tried again at this interval until an attempt fails this
  // long after the first one began.
  static constexpr std::chrono::seconds kRetryFor{2};
  static constexpr std::chrono::milliseconds kRetryInterval{20};
};

// Runs `replace` until it succeeds. A failure whose cause is kDestinationHeld is tried again
// until an attempt fails so once kRetryFor has passed on `clock` since the first began (attempts
// at 0, 20, ..., 2000 ms when each is instant); the result is then that attempt's text. A
// failure of any other cause is the result at once, with its text. Sleeps on the calling thread
// through `clock`.
[[nodiscard]] Status replace_with_retry(const Clock& clock,
                                        const std::function<platform::ReplaceStatus()>& replace);

}  // namespace tarnwhistle::safe_fs
