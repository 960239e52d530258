// The scratch machine of the installer tests: LOCALAPPDATA in a temporary folder with every
// Windows folder variable unset, a Setup executable outside it, a new game root beside it, and
// update contexts on one signing key shared by the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "install_config/install_env.h"
#include "installer/install.h"
#include "installer/journal.h"
#include "release/check.h"
#include "support/launcher_fixture.h"
#include "support/temp_dir.h"
#include "update/update_fixture.h"

namespace tarnwhistle::testing {

class InstallerTest : public ::testing::Test {
 protected:
  // The Setup executable's bytes; test_update_config() makes it build 2.1.0, sequence 4.
  static constexpr std::string_view kSetupBytes = "Tarnwhistle Setup build 2.1.0";

  InstallerTest() {
    write_file(setup_exe(), kSetupBytes);
    std::filesystem::permissions(setup_exe(), std::filesystem::perms(0755));
  }

  [[nodiscard]] std::filesystem::path local() const { return env_.local_app_data(); }
  [[nodiscard]] std::filesystem::path storage() const { return env_.storage(); }
  [[nodiscard]] std::filesystem::path bootstrap() const { return storage() / "bootstrap"; }
  [[nodiscard]] std::filesystem::path installed() const {
    return local() / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  }
  [[nodiscard]] std::filesystem::path default_root() const { return local() / "Tarnwhistle"; }
  [[nodiscard]] std::filesystem::path new_root() const { return env_.scratch / "Games/Tarnwhistle"; }
  [[nodiscard]] std::filesystem::path setup_exe() const {
    return env_.scratch / "Downloads/TarnwhistleSetup.exe";
  }
  [[nodiscard]] static std::string source_hash() { return release::sha256_hex(kSetupBytes); }

  // The context as Setup builds it: the configured game root is the one install.json names, or
  // the default root.
  [[nodiscard]] update::Context context(const std::filesystem::path& configured_root) const {
    return test_context(test_launcher_config(shared_key()), bootstrap(), configured_root);
  }

  // Prepares a journal for `root` and runs it, with the root configured before the run.
  [[nodiscard]] Status install(const std::filesystem::path& root,
                               const std::filesystem::path& configured_root) const {
    const update::Context before = context(configured_root);
    TW_ASSIGN_OR_RETURN(installer::Pending journal,
                        installer::prepare_journal(before, root, source_hash()));
    create_setup_folders();
    return installer::run_install(before, root, std::move(journal), setup_exe());
  }

  // The storage and bootstrap folders, which the Setup operation creates before it takes its
  // locks and runs the transaction.
  void create_setup_folders() const { std::filesystem::create_directories(bootstrap()); }

  // A first installation to the new game root.
  void install_fresh() { ASSERT_TRUE(install(new_root(), default_root()).has_value()); }

  install_config::InstallEnv env_;
};

}  // namespace tarnwhistle::testing
