// The embedded launcher update configuration names "2.1.0" as this build's version, and "2.1.0"
// is also the fallback when that configuration cannot be loaded, so the value is fixed here.
#include "release/running_version.h"

namespace tarnwhistle::update_core {

const std::string& running_launcher_version() {
  static const std::string version = "2.1.0";
  return version;
}

}  // namespace tarnwhistle::update_core
