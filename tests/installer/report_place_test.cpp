// The folders a Setup report may not lie in, by the text of paths: the launcher's data and
// program folders and the game roots of the run, compared after "." and ".." are resolved,
// component by component and with letter case significant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install_config/install_env.h"
#include "installer/report_place.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::installer {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

struct PlaceCase {
  std::string report;  // relative to the scratch folder
  bool refused;
};

class ReportPlaceTest : public ::testing::Test {
 protected:
  void expect_places(const Options& options, std::initializer_list<PlaceCase> cases) {
    for (const auto& c : cases) {
      const fs::path report = env_.scratch.path().string() + "/" + c.report;
      if (c.refused) {
        EXPECT_THAT(check_report_place(report, options),
                    FailedWith("Installer report inside launcher or game folders refused"))
            << c.report;
      } else {
        EXPECT_THAT(check_report_place(report, options), Succeeded()) << c.report;
      }
    }
  }

  install_config::InstallEnv env_;
};

TEST_F(ReportPlaceTest, RefusesTheLauncherFoldersAndTheDefaultRoot) {
  expect_places({}, {
      {"Local/TarnwhistleLauncher/install-pending.json", true},
      {"Local/TarnwhistleLauncher/bootstrap/transaction.json", true},
      {"Local/TarnwhistleLauncher/news/news-cache.json", true},
      {"Local/TarnwhistleLauncher", true},
      {"Local/TarnwhistleLauncher/", true},
      {"Local//TarnwhistleLauncher/./bootstrap", true},
      {"Local/TarnwhistleLauncherX/../TarnwhistleLauncher/setup-registration.json", true},
      {"Local/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe", true},
      {"Local/Tarnwhistle/operation.lock", true},
      {"Local/Tarnwhistle", true},
      // Folders that Setup would have to create where the report stands.
      {"Local/Programs", true},
      {"Local", true},
      // Beside them, or named alike in another letter case: not the launcher's.
      {"Local/TarnwhistleLauncherX/install-pending.json", false},
      {"Local/tarnwhistlelauncher/install-pending.json", false},
      {"Local/TARNWHISTLE/r.json", false},
      {"Local/Programs/r.json", false},
      {"Local/Programs/TarnwhistleLauncherX", false},
      {"Local/TarnwhistleLauncher/../r.json", false},
      {"Local/r.json", false},
      {"r.json", false},
  });
}

TEST_F(ReportPlaceTest, RefusesTheGivenAndTheConfiguredGameRoots) {
  const Options install = {{"--game-root", env_.scratch.path().string() + "/Games/Tarnwhistle"}};
  expect_places(install, {
      {"Games/Tarnwhistle/report.json", true},
      {"Games/Tarnwhistle", true},
      {"Games", true},
      {"Games/Other/../Tarnwhistle/report.json", true},
      {"Games/TarnwhistleX/report.json", false},
      {"Games/tarnwhistle/report.json", false},
  });
  // Without the option that root is nobody's.
  expect_places({}, {{"Games/Tarnwhistle/report.json", false}});

  // install.json names the root every operation uses in place of the default one.
  write_file(env_.storage() / "install.json",
             R"({"format":1,"game_root":")" + env_.scratch.path().string() + R"(/Configured"})");
  expect_places({}, {
      {"Configured/report.json", true},
      {"Local/Tarnwhistle/report.json", false},
  });
}

TEST_F(ReportPlaceTest, ComparesTheFoldersAsResolved) {
  // LOCALAPPDATA spelt with doubled and trailing separators still names the same folders. (With
  // "." or ".." in it the default game root fails the game-root rules, and every operation
  // refuses before it writes anything.)
  env_.env.set("LOCALAPPDATA", env_.scratch.path().string() + "//Local/");
  expect_places({}, {
      {"Local/TarnwhistleLauncher/install-pending.json", true},
      {"Local/Programs/TarnwhistleLauncher/r.json", true},
      {"Local/Tarnwhistle/r.json", true},
      {"Local/r.json", false},
  });
}

}  // namespace
}  // namespace tarnwhistle::installer
