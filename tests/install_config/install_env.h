// A clean environment for the install configuration tests: LOCALAPPDATA in a scratch folder and
// every Windows folder variable unset.
#pragma once

#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tarnwhistle::install_config {

class InstallEnv {
 public:
  InstallEnv() {
    std::filesystem::create_directories(local_app_data());
    env.set("LOCALAPPDATA", local_app_data().string());
    for (const char* name : {"XDG_DATA_HOME", "WINDIR", "ProgramFiles", "ProgramFiles(x86)",
                             "ProgramData", "USERPROFILE", "APPDATA", "PUBLIC"}) {
      env.unset(name);
    }
  }

  [[nodiscard]] std::filesystem::path local_app_data() const { return scratch / "Local"; }
  [[nodiscard]] std::filesystem::path storage() const {
    return local_app_data() / "TarnwhistleLauncher";
  }

  testing::TempDir scratch;
  testing::ScopedEnv env;
};

}  // namespace tarnwhistle::install_config
