// The OS error description from errno values, always in the C locale so the texts are the same
// whatever the user's language settings.
#include "platform/os_error.h"

#include <locale.h>
#include <string.h>

#include <fmt/format.h>

namespace tarnwhistle::platform {
namespace {

// One C locale object for the life of the process; strerror_l is thread-safe where strerror is
// not (glibc formats unknown codes into a per-thread buffer).
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string os_error_description(int code) {
  const locale_t locale = c_locale();
  std::string message;
  if (locale != static_cast<locale_t>(nullptr)) {
    message = ::strerror_l(code, locale);
  } else {
    // Only when the C locale object cannot be allocated.
    message = fmt::format("Unknown error {}", code);
  }
  return fmt::format("{} (os error {})", message, code);
}

}  // namespace tarnwhistle::platform
