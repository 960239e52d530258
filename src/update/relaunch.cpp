#include "update/relaunch.h"

namespace tarnwhistle::update_core {

Status relaunch_launcher(const update::Context& /*context*/,
                         const std::filesystem::path& /*target*/,
                         update::Transaction* /*transaction*/,
                         const update::Manifest* /*manifest*/, update::Report& /*report*/,
                         const std::filesystem::path& /*report_path*/, const Clock& /*clock*/) {
  return fail("Launcher relaunch is not built yet");
}

}  // namespace tarnwhistle::update_core
