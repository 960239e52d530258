#include "installer/registration.h"

namespace tarnwhistle::installer {

Result<std::filesystem::path> registration_path() {
  return fail("Setup registration is not built yet");
}

Result<update::Pointer> verify_registration(const update::Context&, const std::filesystem::path&) {
  return fail("Setup registration check is not built yet");
}

Status verify_registered_launcher(const update::Pointer&, const std::filesystem::path&) {
  return fail("Setup registered launcher check is not built yet");
}

}  // namespace tarnwhistle::installer
