// The update-helper mode of the executable: what ends it before a report (exit code 2), the
// report of a run that started (exit code 1 or 0), and the failure report built for an error.
#include "main/helper_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "support/launcher_fixture.h"
#include "support/open_entry.h"
#include "support/run_process.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"

namespace tarnwhistle::main {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_process;
using testing::write_file;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

class HelperModeProcess : public ::testing::Test {
 protected:
  testing::ProcessOutcome launch(const std::vector<std::string>& args) {
    return run_process(TW_LAUNCHER_PATH, args,
                       {{"LOCALAPPDATA", (dir_ / "appdata").string()}, {"PATH", "/usr/bin:/bin"}});
  }
  [[nodiscard]] fs::path bootstrap() const {
    return dir_ / "appdata/TarnwhistleLauncher/bootstrap";
  }
  void write_request(std::string_view token) const {
    update::Request request{1, std::string(token), "check", 42, "00000000000000aa", "/x.exe",
                            "", ""};
    write_file(bootstrap() / ("request-" + std::string(kToken)) / "request.json",
               *records::encode_json(request));
  }
  testing::TempDir dir_;
};

TEST_F(HelperModeProcess, RefusalsBeforeTheRunWriteNoReportAndExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::string token = "--launcher-token=" + std::string(kToken);
  const Case cases[] = {
      {{"--launcher-helper=verify"}, "Unknown helper operation"},
      {{"--launcher-helper", "--launcher-token=" + std::string(kToken)},
       "Unknown helper operation"},
      {{"--launcher-helper=check"}, "Helper request token required"},
      {{"--launcher-helper=apply", "--launcher-token=0123456789ABCDEF0123456789ABCDEF"},
       "Launcher token refused"},
      {{"--launcher-helper=check", "--launcher-token=0123456789abcdef0123456789abcde"},
       "Launcher token refused"},
      {{"--launcher-helper=check", token}, "Filesystem refused: "},
  };
  for (const Case& c : cases) {
    const auto outcome = launch(c.args);
    EXPECT_EQ(outcome.exit_code, 2) << ::testing::PrintToString(c.args);
    EXPECT_THAT(outcome.err, ::testing::StartsWith("Tarnwhistle Launcher refused: Launcher update "
                                                   "refused: " + c.text));
  }
  write_request("fedcba9876543210fedcba9876543210");
  const auto mismatch = launch({"--launcher-helper=check", token});
  EXPECT_EQ(mismatch.exit_code, 2);
  EXPECT_THAT(mismatch.err, ::testing::HasSubstr("Helper request token mismatch"));
  EXPECT_FALSE(fs::exists(bootstrap() / ("request-" + std::string(kToken)) / "report.json"));
  EXPECT_FALSE(fs::exists(bootstrap() / "update-report.json"));
}

TEST_F(HelperModeProcess, AHelperOutsideTheInstallationRefusesBeforeWritingAnything) {
  // The executable runs from the build folder, never from a helper bundle of this installation,
  // as a helper copy of another installation started with this one's environment would: it
  // refuses before any lock, report or folder is written. Recover ignores any token.
  fs::create_directories(bootstrap());
  write_request(kToken);
  const std::vector<std::string> runs[] = {
      {"--launcher-helper=recover", "--launcher-token=not a token"},
      {"--launcher-helper=check", "--launcher-token=" + std::string(kToken)}};
  for (const auto& args : runs) {
    const auto outcome = launch(args);
    EXPECT_EQ(outcome.exit_code, 2) << outcome.err;
    EXPECT_EQ(outcome.err,
              "Tarnwhistle Launcher refused: Launcher update refused: Launcher helper belongs to "
              "another installation\n");
  }
  EXPECT_FALSE(fs::exists(bootstrap() / "update-report.json"));
  EXPECT_FALSE(fs::exists(bootstrap() / "launcher-update.lock"));
  EXPECT_FALSE(fs::exists(bootstrap() / ("request-" + std::string(kToken)) / "report.json"));
}

// A request that other users could have written, or whose folder they could change, is no request
// of the launcher's: the helper refuses it before it takes a lock or writes a report.
TEST_F(HelperModeProcess, ARequestOthersCouldChangeIsRefusedBeforeAnythingIsWritten) {
  const fs::path folder = bootstrap() / ("request-" + std::string(kToken));
  for (const fs::path& entry : {folder, folder / "request.json"}) {
    for (const testing::Opening how : testing::kOpenings) {
      SCOPED_TRACE(entry.filename().string() + " " + std::string(testing::opening_name(how)));
      fs::remove_all(bootstrap());
      write_request(kToken);
      testing::open_up(entry, how);
      const auto outcome =
          launch({"--launcher-helper=check", "--launcher-token=" + std::string(kToken)});
      EXPECT_EQ(outcome.exit_code, 2);
      EXPECT_EQ(outcome.err,
                "Tarnwhistle Launcher refused: Launcher update refused: Bootstrap entry open to "
                "other users refused\n");
      EXPECT_FALSE(fs::exists(folder / "report.json"));
      EXPECT_FALSE(fs::exists(bootstrap() / "launcher-update.lock"));
    }
  }
}

TEST(HelperFailureReportTest, AnErrorBecomesALockingReportOfTheRunningBuild) {
  const testing::TempDir dir;
  const testing::SigningKey key = testing::SigningKey::generate();
  const update::Context context = testing::test_context(testing::test_launcher_config(key),
                                                        dir / "bootstrap", dir / "game");
  update::Request request;
  request.token = std::string(kToken);
  const std::string long_error(600, 'e');
  const update::Report report = helper_failure_report(
      std::unexpected(long_error), "apply", request, context);
  update::Report expected;
  expected.operation = "apply";
  expected.stage = "locking";
  expected.message = std::string(512, 'e');
  expected.version = "2.1.0";
  expected.sequence = context.config.update.sequence;
  expected.helper_pid = platform::current_process_id();
  expected.token = std::string(kToken);
  EXPECT_EQ(report, expected);

  update::Report finished = expected;
  finished.ok = true;
  finished.stage = "complete";
  EXPECT_EQ(helper_failure_report(finished, "apply", request, context), finished);
  EXPECT_EQ(helper_failure_report(std::unexpected(long_error), "recover", std::nullopt, context)
                .token,
            "");
}

}  // namespace
}  // namespace tarnwhistle::main
