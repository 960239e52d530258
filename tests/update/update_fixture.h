// The scratch world of the self-update tests: a bootstrap folder, a game root and an installed
// launcher in a temporary folder, with a context on one signing key shared by the whole test
// program (key generation is slow).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/launcher_fixture.h"
#include "support/temp_dir.h"

namespace tarnwhistle::testing {

inline const SigningKey& shared_key() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

class UpdateTest : public ::testing::Test {
 protected:
  // The launcher executable's bytes in most tests.
  static constexpr std::string_view kLauncherBytes = "launcher build 2.1.0";

  UpdateTest()
      : context_(test_context(test_launcher_config(shared_key()), temp_ / "bootstrap",
                              temp_ / "game")) {
    std::filesystem::create_directories(context_.bootstrap);
    write_file(launcher(), kLauncherBytes);
    std::filesystem::permissions(launcher(), std::filesystem::perms(0755));
  }

  [[nodiscard]] std::filesystem::path launcher() const {
    return temp_ / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  }

  TempDir temp_;
  update::Context context_;
};

}  // namespace tarnwhistle::testing
