// The UI mode with its real engines in a real window (run under a virtual display): the test
// flavour with live points ends itself once the page has asked for and received its first
// launcher snapshot, and once the page's first frame is painted. Reaching a point proves every
// step before it: registration, the three engines, the context, the window, the page and the
// dispatcher.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::main {
namespace {

class WindowStart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(installed_.parent_path());
    std::filesystem::copy_file(TW_LAUNCHER_FAULTS_PATH, installed_);
  }

  testing::ProcessOutcome start_until(const std::string& point) {
    // The virtual display's address and its access cookie.
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    return testing::run_process(installed_.string(), {},
                                {{"LOCALAPPDATA", (dir_ / "appdata").string()},
                                 {"HOME", dir_.path().string()},
                                 {"PATH", "/usr/bin:/bin"},
                                 {"NO_AT_BRIDGE", "1"},
                                 {"DISPLAY", display ? display : ""},
                                 {"XAUTHORITY", authority ? authority : ""},
                                 {"TW_FAULT_POINT", point}});
  }

  testing::TempDir dir_;
  std::filesystem::path installed_ =
      dir_ / "appdata/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
};

TEST_F(WindowStart, ThePageGetsItsFirstLauncherSnapshotAndPaints) {
  for (const char* point : {"ui.launcher_snapshot_answered", "ui.page_frame"}) {
    const auto outcome = start_until(point);
    EXPECT_EQ(outcome.signal, SIGKILL) << point << ": exit " << outcome.exit_code << "\n"
                                       << outcome.err;
  }
}

}  // namespace
}  // namespace tarnwhistle::main
