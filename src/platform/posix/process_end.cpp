#include "platform/process_end.h"

#include <cstdio>
#include <cstdlib>

// The address sanitizer checks for leaks in an atexit handler, which ending at once skips.
#if defined(__SANITIZE_ADDRESS__)
#define TW_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECK_AT_END 1
#endif
#endif
#ifdef TW_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

namespace tarnwhistle::platform {

void end_process(int code) {
  std::fflush(nullptr);
#ifdef TW_LEAK_CHECK_AT_END
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace tarnwhistle::platform
