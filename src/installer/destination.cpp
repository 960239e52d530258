#include "installer/destination.h"

namespace tarnwhistle::installer {

Status ensure_destination_empty(const std::filesystem::path&, LockFiles,
                                std::optional<std::string_view>) {
  return fail("Setup destination check is not built yet");
}

Status ensure_same_version(const update::State&, const update::UpdateConfig&) {
  return fail("Setup version check is not built yet");
}

}  // namespace tarnwhistle::installer
