// The executable run in Setup mode: which command lines are refused before a report exists,
// the report file that must be fresh and absolute, and the report a refused operation leaves.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::main {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOutcome;
using testing::read_file;
using testing::run_process;
using testing::TempDir;
using testing::write_file;

class SetupModeProcess : public ::testing::Test {
 protected:
  ProcessOutcome setup(const std::vector<std::string>& args) {
    return run_process(TW_LAUNCHER_TEST_PATH, args,
                       {{"LOCALAPPDATA", (dir_ / "appdata").string()}, {"PATH", "/usr/bin:/bin"}});
  }
  [[nodiscard]] std::string report_path() const { return (dir_ / "report.json").string(); }

  TempDir dir_;
};

TEST_F(SetupModeProcess, CommandLineRefusalsLeaveNoReport) {
  const std::string report = report_path();
  struct Case {
    std::vector<std::string> args;
    std::string refusal;
  };
  const Case cases[] = {
      {{"--installer-operation", "info", "--installer-report"}, "Installer argument value missing"},
      {{"--installer-operation", "info", "--installer-report", report, "--game-root", ""},
       "Duplicate or unknown installer argument"},
      {{"--installer-report", report, "--installer-report", report},
       "Duplicate or unknown installer argument"},
      {{"--installer-report=" + report, "--installer-operation"},
       "Duplicate or unknown installer argument"},
      {{"--installer-report", report, "--launcher-helper", "check"},
       "Duplicate or unknown installer argument"},
      {{"--installer-operation", "info"}, "Fresh installer report required"},
      {{"--installer-operation", "info", "--installer-report", "report.json"},
       "Installer report must be a fresh absolute file"},
      {{"--installer-operation", "info", "--installer-report", "./report.json"},
       "Installer report must be a fresh absolute file"},
  };
  for (const auto& c : cases) {
    const auto outcome = setup(c.args);
    EXPECT_EQ(outcome.exit_code, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.err, "Installer refused: " + c.refusal + "\n")
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(report)) << ::testing::PrintToString(c.args);
  }
}

TEST_F(SetupModeProcess, ExistingReportIsRefusedAndLeftUntouched) {
  for (const std::string bytes : {"", "earlier report"}) {
    write_file(report_path(), bytes);
    const auto outcome = setup({"--installer-operation", "info", "--installer-report", report_path()});
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, "Installer refused: Installer report must be a fresh absolute file\n");
    EXPECT_EQ(read_file(report_path()), bytes);
  }
  // A dangling link is an existing entry too, and a link on the way is refused as such.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.json");
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  const std::pair<fs::path, std::string> links[] = {
      {dir_ / "dangling.json", "Link/reparse path refused"},
      {dir_ / "linked" / "report.json", "Link/reparse path refused"},
  };
  for (const auto& [path, refusal] : links) {
    const auto outcome = setup({"--installer-operation", "info", "--installer-report", path});
    EXPECT_EQ(outcome.exit_code, 2) << path;
    EXPECT_EQ(outcome.err, "Installer refused: " + refusal + "\n") << path;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "real"));
}

TEST_F(SetupModeProcess, ReportThatCannotBeCreatedKeepsTheCreationError) {
  const auto missing = dir_ / "no-such-folder" / "report.json";
  const auto outcome = setup({"--installer-operation", "info", "--installer-report", missing});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.err.starts_with("Installer refused: Filesystem refused: ")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with(" (os error 2)\n")) << outcome.err;
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SetupModeProcess, RefusedOperationWritesTheWholeReportAndExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string report;
    std::string refusal;
  };
  const Case cases[] = {
      {{"--installer-report", report_path()},
       R"({"format":1,"message":"Installer operation/arguments refused","ok":false,"operation":""})",
       "Installer operation/arguments refused"},
      {{"--installer-report", report_path(), "--installer-operation", "INFO"},
       R"({"format":1,"message":"Installer operation/arguments refused","ok":false,)"
       R"("operation":"INFO"})",
       "Installer operation/arguments refused"},
      {{"--installer-operation", "info", "--game-root", "/g", "--installer-report", report_path()},
       R"({"format":1,"message":"Info arguments refused","ok":false,"operation":"info"})",
       "Info arguments refused"},
  };
  for (const auto& c : cases) {
    fs::remove(report_path());
    const auto outcome = setup(c.args);
    EXPECT_EQ(outcome.exit_code, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.err, "Installer refused: " + c.refusal + "\n");
    EXPECT_EQ(read_file(report_path()), c.report);
  }
}

TEST_F(SetupModeProcess, OperationTextThatIsNotUtf8LeavesAnEmptyReport) {
  const auto outcome =
      setup({"--installer-operation", "inf\xff", "--installer-report", report_path()});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err, "Installer refused: Installer report encoding refused\n");
  EXPECT_EQ(read_file(report_path()), "");
}

TEST_F(SetupModeProcess, InfoSucceedsWithCodeZeroAndNothingOnStandardError) {
  const auto outcome = setup({"--installer-report", report_path(), "--installer-operation", "info"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::string report = read_file(report_path());
  EXPECT_TRUE(report.starts_with(R"({"channel":"stable",)")) << report;
  EXPECT_NE(report.find(R"("message":"Setup operation complete","minimum_sequence":4,"ok":true,)"
                        R"("operation":"info",)"),
            std::string::npos)
      << report;
  // Setup writes nothing for info: not even the storage folder.
  EXPECT_FALSE(fs::exists(dir_ / "appdata"));
}

}  // namespace
}  // namespace tarnwhistle::main
