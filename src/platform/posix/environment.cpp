#include "platform/environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os_error.h"

namespace tarnwhistle::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<std::string> local_app_data_folder() {
  // A set variable is the answer even when empty: that is a value the callers refuse as not
  // absolute, never a reason to look elsewhere.
  if (auto value = environment_variable("LOCALAPPDATA")) {
    return value;
  }
  if (auto value = environment_variable("XDG_DATA_HOME"); value && !value->empty()) {
    return value;
  }
  if (auto home = environment_variable("HOME"); home && !home->empty()) {
    return *home + "/.local/share";
  }
  return std::nullopt;
}

Result<std::string> current_executable_path() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length < 0) {
    return fail(os_error_description(errno));
  }
  if (static_cast<std::size_t>(length) == path.size()) {
    return fail(os_error_description(ENAMETOOLONG));
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace tarnwhistle::platform
