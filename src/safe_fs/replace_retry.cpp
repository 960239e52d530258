// The bounded retry of a replace that a reader holds up.
#include "safe_fs/replace_retry.h"

namespace tarnwhistle::safe_fs {

Status replace_with_retry(const Clock& clock, const std::function<Status()>& replace) {
  const auto start = clock.now();
  for (;;) {
    Status replaced = replace();
    if (replaced || clock.now() - start >= ReplaceRetryLimits::kRetryFor) {
      return replaced;
    }
    clock.sleep_for(ReplaceRetryLimits::kRetryInterval);
  }
}

}  // namespace tarnwhistle::safe_fs
