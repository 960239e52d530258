#include "main/acknowledge_ready.h"

namespace tarnwhistle::main {

Status acknowledge_launcher_ready_task(const update::Context& /*context*/,
                                       const std::optional<std::string>& token,
                                       const AcknowledgeLimits& /*limits*/,
                                       const Clock& /*clock*/) {
  if (!token) {
    return {};
  }
  // FIXME: the acknowledgement of a relaunch is not built yet.
  return fail("Launcher acknowledgement is not built yet");
}

}  // namespace tarnwhistle::main
