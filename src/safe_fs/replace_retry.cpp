// The bounded retry of a replace that a reader holds up.
#include "safe_fs/replace_retry.h"

namespace tarnwhistle::safe_fs {

Status replace_with_retry(const Clock& clock,
                          const std::function<platform::ReplaceStatus()>& replace) {
  const auto start = clock.now();
  for (;;) {
    platform::ReplaceStatus replaced = replace();
    if (replaced) {
      return {};
    }
    if (replaced.error().cause != platform::ReplaceFailure::kDestinationHeld ||
        clock.now() - start >= ReplaceRetryLimits::kRetryFor) {
      return fail(replaced.error().text);
    }
    clock.sleep_for(ReplaceRetryLimits::kRetryInterval);
  }
}

}  // namespace tarnwhistle::safe_fs
