// Replacing a file that readers may hold open. A reader's open (open_regular_file, and so every
// read_bounded) makes a replace of the file fail until the reader closes it; readers are brief,
// so a writer tries the replace again for a while before it gives up.
#pragma once

#include <chrono>
#include <functional>

#include "common/clock.h"
#include "common/result.h"

namespace tarnwhistle::safe_fs {

struct ReplaceRetryLimits {
  // A failed replace is tried again at this interval until an attempt fails this long after the
  // first one began.
  static constexpr std::chrono::seconds kRetryFor{2};
  static constexpr std::chrono::milliseconds kRetryInterval{20};
};

// Runs `replace` until it succeeds, or until an attempt fails once kRetryFor has passed on
// `clock` since the first began (attempts at 0, 20, ..., 2000 ms when each is instant); the
// result is that of the last attempt. Any failure is retried. Sleeps on the calling thread
// through `clock`.
[[nodiscard]] Status replace_with_retry(const Clock& clock, const std::function<Status()>& replace);

}  // namespace tarnwhistle::safe_fs
