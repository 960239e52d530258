#include "installer/install.h"

namespace tarnwhistle::installer {

Status run_install(const update::Context&, const std::filesystem::path&, Pending,
                   const std::filesystem::path&) {
  return fail("Setup install is not built yet");
}

Status check_resumed_metadata(const std::filesystem::path&, const std::optional<std::string>&,
                              std::string_view) {
  return fail("Setup install is not built yet");
}

Status write_metadata(const std::filesystem::path&, std::string_view) {
  return fail("Setup install is not built yet");
}

Status ensure_launcher_idle(const update::Context&) {
  return fail("Setup install is not built yet");
}

}  // namespace tarnwhistle::installer
