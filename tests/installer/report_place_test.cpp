// The folders a Setup report may not lie in: the launcher's data and program folders and the game
// roots of the run and of an interrupted install, compared by the text of paths (after "." and
// ".." are resolved, component by component and with letter case significant) and by the
// identity of the folders on the disk, whatever mount shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/base64.h"
#include "install_config/install_env.h"
#include "installer/report_place.h"
#include "records/encode_json.h"
#include "support/bind_mount.h"
#include "support/other_user_hold.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update_core/journal_records.h"
#include "update_core/records.h"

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
  // Nor is a root that the game-root rules refuse: the operation refuses it in its report.
  expect_places({{"--game-root", "/"}}, {{"r.json", false}, {"Games/r.json", false}});
  expect_places({{"--game-root", env_.scratch.path().string() + "/Games/x/../.."}},
                {{"Games/r.json", false}});

  // install.json names the root every operation uses in place of the default one.
  write_file(env_.storage() / "install.json",
             R"({"format":1,"game_root":")" + env_.scratch.path().string() + R"(/Configured"})");
  expect_places({}, {
      {"Configured/report.json", true},
      {"Local/Tarnwhistle/report.json", false},
  });
}

TEST_F(ReportPlaceTest, RefusesTheGameRootOfAPendingJournal) {
  // The journal as an interrupted install leaves it, whichever executable wrote it.
  const update::State state{1, 4, std::nullopt, "2.1.0", std::nullopt};
  const Pending journal{1,
                        "0123456789abcdef0123456789abcdef",
                        std::string(64, 'a'),
                        (env_.local_app_data() / "Programs/TarnwhistleLauncher/x.exe").string(),
                        env_.scratch.path().string() + "/Interrupted",
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        base64_encode(cant_fail(records::encode_json(state)))};
  write_file(env_.storage() / "install-pending.json",
             cant_fail(records::encode_json(journal)));
  expect_places({}, {
      {"Interrupted/report.json", true},
      {"Interrupted", true},
      {"InterruptedX/report.json", false},
  });
  // A journal that cannot be read names no root: every operation refuses it before writing.
  write_file(env_.storage() / "install-pending.json", "{");
  expect_places({}, {{"Interrupted/report.json", false}});
}

TEST_F(ReportPlaceTest, KnowsTheFoldersThroughAnotherMount) {
  fs::create_directories(env_.storage() / "bootstrap");
  fs::create_directories(env_.scratch.path() / "Games");
  const Options install = {{"--game-root", env_.scratch.path().string() + "/Games/Tarnwhistle"}};
  const testing::BindMount local(env_.local_app_data(), env_.scratch.path() / "Other");
  const testing::BindMount games(env_.scratch.path() / "Games", env_.scratch.path() / "G2");
  for (const auto* mount : {&local, &games}) {
    if (!mount->error().empty()) {
      GTEST_SKIP() << "no bind mounts here (" << mount->error() << ")";
    }
  }
  expect_places(install, {
      // Existing folders, by their identity.
      {"Other/TarnwhistleLauncher/install-pending.json", true},
      {"Other/TarnwhistleLauncher/bootstrap/transaction.json", true},
      // Folders still to be created, by their nearest existing folder and the names below it.
      {"Other/Programs", true},
      {"Other/Programs/TarnwhistleLauncher/r.json", true},
      {"Other/Tarnwhistle", true},
      {"G2/Tarnwhistle", true},
      // Beside them.
      {"Other/r.json", false},
      {"Other/TarnwhistleLauncherX", false},
      {"Other/Programs/r.json", false},
      {"G2/r.json", false},
      {"G2/TarnwhistleX", false},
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

// Folders' identities are learnt without reading or locking them: another user's exclusive lock
// on a folder above the report, or on a folder of Setup's, neither refuses a report beside
// Setup's folders nor lets one through another mount of them.
TEST_F(ReportPlaceTest, AnotherUsersLockOnAFolderChangesNoVerdict) {
  const fs::path scratch = env_.scratch.path();
  fs::create_directories(scratch / "reports");
  fs::create_directories(env_.storage() / "bootstrap");
  const testing::BindMount local(env_.local_app_data(), scratch / "Other");
  struct Case {
    fs::path held;  // the folder another user holds locked
    std::string report;
    bool refused;
  };
  const Case cases[] = {
      {scratch / "reports", "reports/r.json", false},
      {scratch / "reports", "reports/new/r.json", false},
      {scratch, "reports/r.json", false},
      {scratch, "Local/TarnwhistleLauncher/bootstrap/r.json", true},
      {env_.local_app_data(), "r.json", false},
      // Setup's own folders, seen through another mount: known by their identity all the same.
      {env_.storage(), "Other/TarnwhistleLauncher/r.json", true},
      {env_.storage() / "bootstrap", "Other/TarnwhistleLauncher/bootstrap/r.json", true},
      {env_.local_app_data(), "Other/Tarnwhistle", true},
  };
  for (const Case& c : cases) {
    if (c.report.starts_with("Other/") && !local.error().empty()) {
      continue;  // no bind mounts here; the other cases still hold
    }
    SCOPED_TRACE(c.held.string() + " held, report " + c.report);
    // Another user may open it for reading, as anyone may "/" and most of the tree.
    testing::let_others_through(scratch, c.held);
    fs::permissions(c.held, fs::perms::others_read, fs::perm_options::add);
    testing::OtherUserHold hold(c.held);
    ASSERT_EQ(hold.take(), "held");
    expect_places({}, {{c.report, c.refused}});
  }
}

}  // namespace
}  // namespace tarnwhistle::installer
