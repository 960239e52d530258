// The install configuration loader, the start-up gate and the game-history probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install_config/config.h"
#include "install_env.h"
#include "support/result_matchers.h"

namespace tarnwhistle::install_config {
namespace {

using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

class StartupTest : public ::testing::Test {
 protected:
  std::string installed() const {
    return install_.local_app_data().string() +
           "/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  }
  std::string root() const { return (install_.scratch / "Games" / "Tarnwhistle").string(); }

  void write_config(const std::string& game_root) {
    write_file(install_.storage() / "install.json",
               R"({"format":1,"game_root":")" + game_root + R"("})");
  }
  void write_registration(std::uint64_t format, const std::string& target,
                          const std::string& game_root) {
    write_file(install_.storage() / "setup-registration.json",
               R"({"format":)" + std::to_string(format) + R"(,"target":")" + target +
                   R"(","game_root":")" + game_root + R"("})");
  }
  void write_pointer(std::uint64_t format, const std::string& target) {
    write_file(install_.storage() / "bootstrap" / "active.json",
               R"({"format":)" + std::to_string(format) + R"(,"bundle":")" + std::string(64, 'a') +
                   R"(","target":")" + target + R"("})");
  }
  void write_consistent() {
    write_config(root());
    write_registration(1, installed(), root());
    write_pointer(1, installed());
  }

  InstallEnv install_;
};

TEST_F(StartupTest, WithoutConfigurationTheDefaultRootIsTaken) {
  auto result = check_startup();
  ASSERT_THAT(result, Succeeded());
  EXPECT_EQ(result->root, install_.local_app_data() / "Tarnwhistle");
  EXPECT_FALSE(result->configured);

  // A registration or pointer of their own does not matter then, even a broken one.
  write_file(install_.storage() / "setup-registration.json", "{");
  write_pointer(7, "/elsewhere");
  EXPECT_THAT(check_startup(), Succeeded());
}

TEST_F(StartupTest, ConsistentConfigurationGivesTheConfiguredRoot) {
  write_consistent();
  auto result = check_startup();
  ASSERT_THAT(result, Succeeded());
  EXPECT_EQ(result->root, root());
  EXPECT_TRUE(result->configured);
}

TEST_F(StartupTest, PendingSetupJournalStopsEverything) {
  write_file(install_.storage() / "install.json", "broken");
  write_file(install_.storage() / "install-pending.json", "{}");
  EXPECT_THAT(check_startup(),
              FailedWith("Installation interrupted; rerun the same Setup to recover"));
}

TEST_F(StartupTest, ConfigurationFileRules) {
  write_file(install_.storage() / "install.json", std::string(4097, ' '));
  EXPECT_THAT(load(), FailedWith("Metadata size refused"));
  write_file(install_.storage() / "install.json",
             R"({"format":1,"game_root":")" + root() + R"(","extra":1})");
  EXPECT_THAT(load(), FailedStartingWith("Strict JSON refused: "));
  write_file(install_.storage() / "install.json", "\xEF\xBB\xBF{}");
  EXPECT_THAT(load(), FailedWith("JSON size/BOM refused"));
  write_file(install_.storage() / "install.json", R"({"format":2,"game_root":"/games"})");
  EXPECT_THAT(load(), FailedWith("Install configuration format refused"));
  write_config("/games/a|b");
  EXPECT_THAT(load(), FailedWith("Game root segment refused"));
  write_config(install_.storage().string() + "/game");
  EXPECT_THAT(load(), FailedWith("Launcher storage game root refused"));
}

TEST_F(StartupTest, MissingRegistrationFailsWithTheBoundedReadText) {
  write_config(root());
  write_pointer(1, installed());
  EXPECT_THAT(check_startup(), FailedStartingWith("Filesystem refused: "));
}

TEST_F(StartupTest, GateReadsEverythingBeforeJudgingAgreement) {
  // The configured root is checked before the registration is read, and both records are read
  // before their agreement is judged.
  write_config("/games/a|b");
  EXPECT_THAT(check_startup(), FailedWith("Game root segment refused"));

  write_config(root());
  write_file(install_.storage() / "setup-registration.json", "{");
  EXPECT_THAT(check_startup(), FailedStartingWith("Strict JSON refused: "));

  write_registration(2, installed(), root());
  EXPECT_THAT(check_startup(), FailedStartingWith("Filesystem refused: "));  // no pointer yet

  write_file(install_.storage() / "bootstrap" / "active.json", R"({"format":1})");
  EXPECT_THAT(check_startup(), FailedStartingWith("Strict JSON refused: "));
}

TEST_F(StartupTest, DisagreementsAreInconsistent) {
  constexpr const char* kInconsistent = "T6 install configuration/registration/pointer inconsistent";
  const std::string upper_root = (install_.scratch / "Games" / "TARNWHISTLE").string();
  struct Case {
    std::uint64_t registration_format;
    std::string registration_target;
    std::string registration_root;
    std::uint64_t pointer_format;
    std::string pointer_target;
    bool consistent;
  };
  const std::string doubled = install_.local_app_data().string() +
                              "//Programs/TarnwhistleLauncher//TarnwhistleLauncher.exe";
  const Case cases[] = {
      {2, installed(), root(), 1, installed(), false},
      {1, installed(), upper_root, 1, installed(), false},
      {1, installed() + "x", root(), 1, installed() + "x", false},
      {1, installed(), root(), 2, installed(), false},
      // Registration and pointer must agree byte for byte, not just as paths.
      {1, installed(), root(), 1, doubled, false},
      // Against the root and the installed path, separator runs do not matter.
      {1, doubled, root() + "/", 1, doubled, true},
  };
  write_config(root());
  for (const Case& c : cases) {
    write_registration(c.registration_format, c.registration_target, c.registration_root);
    write_pointer(c.pointer_format, c.pointer_target);
    if (c.consistent) {
      EXPECT_THAT(check_startup(), Succeeded()) << c.registration_target;
    } else {
      EXPECT_THAT(check_startup(), FailedWith(kInconsistent)) << c.registration_target;
    }
  }
}

TEST_F(StartupTest, StateHasEntries) {
  const std::filesystem::path game = root();
  EXPECT_EQ(state_has_entries(game), false);
  std::filesystem::create_directories(game / "state");
  EXPECT_EQ(state_has_entries(game), false);
  write_file(game / "state" / "0000000000000001.json", "{}");
  EXPECT_EQ(state_has_entries(game), true);

  const std::filesystem::path linked = install_.scratch / "linked";
  std::filesystem::create_directories(linked);
  std::filesystem::create_directory_symlink(game / "state", linked / "state");
  EXPECT_THAT(state_has_entries(linked), FailedWith("Link/reparse path refused"));
}

}  // namespace
}  // namespace tarnwhistle::install_config
