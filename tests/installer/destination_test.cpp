// The destination rule (what a game root may hold before a new installation) and the
// same-version rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "installer/destination.h"
#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::installer {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::TempDir;
using ::tarnwhistle::testing::write_file;

// A fixed 32-character run id; kProbe joins kProbePrefix with it, so the table's probe rows name
// this one run, and the "probe of another run" row swaps in 32 'f' characters to show that only
// this exact name is tolerated.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
const std::string kProbe = std::string(kProbePrefix) + std::string(kId);
// The refusal text every disallowed entry in the table expects; only the symlink row expects
// different text.
constexpr std::string_view kNotEmpty = "Game destination is not empty";

// One table row: fill builds the root's contents, locks says whether empty lock files may stay,
// with_probe says whether kProbe is passed as this run's probe name, and refusal holds the
// expected error text.
struct DestinationCase {
  std::string name;
  std::function<void(const std::filesystem::path& root)> fill;
  LockFiles locks;
  bool with_probe;
  std::optional<std::string> refusal;  // none: passes
};

void empty_file(const std::filesystem::path& path) { write_file(path, ""); }

TEST(DestinationTest, ToleratesOnlyWhatSetupItselfLeaves) {
  // Creates the root with nothing in it, so the empty-root row checks an existing folder rather
  // than a missing one.
  const auto nothing = [](const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
  };
  const std::vector<DestinationCase> cases = {
      {"empty root", nothing, LockFiles::kRefused, false, std::nullopt},
      {"empty operation.lock, locks allowed",
       [](const auto& root) { empty_file(root / "operation.lock"); }, LockFiles::kAllowed, false,
       std::nullopt},
      {"empty operation.lock, locks refused",
       [](const auto& root) { empty_file(root / "operation.lock"); }, LockFiles::kRefused, true,
       std::string(kNotEmpty)},
      {"both empty lock files and the probe",
       [](const auto& root) {
         empty_file(root / "operation.lock");
         empty_file(root / "client.lock");
         write_file(root / kProbe, "Setup write probe");
       },
       LockFiles::kAllowed, true, std::nullopt},
      {"operation.lock of one byte",
       [](const auto& root) { write_file(root / "operation.lock", "x"); }, LockFiles::kAllowed,
       true, std::string(kNotEmpty)},
      {"client.lock in other letter case",
       [](const auto& root) { empty_file(root / "Client.lock"); }, LockFiles::kAllowed, true,
       std::string(kNotEmpty)},
      {"folder named client.lock",
       [](const auto& root) { std::filesystem::create_directories(root / "client.lock"); },
       LockFiles::kAllowed, true, std::string(kNotEmpty)},
      {"FIFO named client.lock",
       [](const auto& root) {
         // mkfifo needs the parent folder to exist. A FIFO with the exact lock name is refused, so
         // the name alone does not qualify an entry.
         std::filesystem::create_directories(root);
         ASSERT_EQ(::mkfifo((root / "client.lock").c_str(), 0600), 0);
       },
       LockFiles::kAllowed, true, std::string(kNotEmpty)},
      {"FIFO named like the probe",
       [](const auto& root) {
         std::filesystem::create_directories(root);
         ASSERT_EQ(::mkfifo((root / kProbe).c_str(), 0600), 0);
       },
       LockFiles::kAllowed, true, std::string(kNotEmpty)},
      {"probe of 100 bytes",
       [](const auto& root) { write_file(root / kProbe, std::string(100, 'p')); },
       LockFiles::kRefused, true, std::nullopt},
      {"probe of 101 bytes",
       [](const auto& root) { write_file(root / kProbe, std::string(101, 'p')); },
       LockFiles::kAllowed, true, std::string(kNotEmpty)},
      {"probe without the probe name given",
       [](const auto& root) { write_file(root / kProbe, "Setup write probe"); },
       LockFiles::kAllowed, false, std::string(kNotEmpty)},
      {"probe of another run",
       [](const auto& root) {
         // Same prefix and same id length, but a different id.
         write_file(root / (std::string(kProbePrefix) + std::string(32, 'f')), "Setup write probe");
       },
       LockFiles::kAllowed, true, std::string(kNotEmpty)},
      {"an empty folder", [](const auto& root) { std::filesystem::create_directories(root / "x"); },
       LockFiles::kAllowed, true, std::string(kNotEmpty)},
      {"a link", [](const auto& root) {
         std::filesystem::create_directories(root);
         // A symlink named like a lock file gets its own refusal text rather than kNotEmpty.
         std::filesystem::create_symlink("/tmp", root / "operation.lock");
       },
       LockFiles::kAllowed, true, std::string("Link/reparse path refused")},
  };
  for (const DestinationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path root = temp / "Game";
    c.fill(root);
    // The probe name is passed only for rows with with_probe set; otherwise nullopt is passed, as
    // in the "probe without the probe name given" row, which is then refused.
    const auto probe = c.with_probe ? std::optional<std::string_view>(kProbe) : std::nullopt;
    const Status result = ensure_destination_empty(root, c.locks, probe);
    if (c.refusal) {
      EXPECT_THAT(result, FailedWith(*c.refusal));
    } else {
      EXPECT_THAT(result, Succeeded());
    }
  }
}

// A root that does not exist yet passes for both lock modes, with or without a probe name.
TEST(DestinationTest, MissingRootPassesWhateverTheArguments) {
  TempDir temp;
  for (const LockFiles locks : {LockFiles::kAllowed, LockFiles::kRefused}) {
    EXPECT_THAT(ensure_destination_empty(temp / "missing", locks, std::nullopt), Succeeded());
    EXPECT_THAT(ensure_destination_empty(temp / "missing", locks, kProbe), Succeeded());
  }
}

// Both lock files stay held open by this process during the check. They pass under kAllowed and
// are refused under kRefused, so holding a lock does not exempt its file from the check.
TEST(DestinationTest, LockFilesHeldBySetupLocksAreStillMeasured) {
  TempDir temp;
  const std::filesystem::path root = temp / "Game";
  std::filesystem::create_directories(root);
  auto operation = safe_fs::open_lock_file(root / "operation.lock");
  auto client = safe_fs::open_lock_file(root / "client.lock");
  ASSERT_TRUE(operation.has_value() && client.has_value());
  EXPECT_THAT(ensure_destination_empty(root, LockFiles::kAllowed, kProbe), Succeeded());
  EXPECT_THAT(ensure_destination_empty(root, LockFiles::kRefused, kProbe), FailedWith(kNotEmpty));
}

// The state passes only with format 1, sequence 4 and version "2.1.0". The second row shows that
// manifest_sha256 and accepted do not matter here. "2.1.00" is refused, so versions are compared
// as exact strings, not numerically.
TEST(DestinationTest, SameVersionRequiresThisBuildsFormatSequenceAndVersion) {
  update::UpdateConfig config;
  config.version = "2.1.0";
  config.sequence = 4;
  // State is built in the record's field order: format, sequence, manifest_sha256, version,
  // accepted.
  struct Case {
    update::State state;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {{1, 4, std::nullopt, "2.1.0", std::nullopt}, true},
      {{1, 4, std::string(64, 'a'), "2.1.0", std::string(32, 'b')}, true},
      {{2, 4, std::nullopt, "2.1.0", std::nullopt}, false},
      {{1, 5, std::nullopt, "2.1.0", std::nullopt}, false},
      {{1, 3, std::nullopt, "2.1.0", std::nullopt}, false},
      {{1, 4, std::nullopt, "2.1.1", std::nullopt}, false},
      {{1, 4, std::nullopt, "2.1.00", std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.version + " " +
                 std::to_string(c.state.sequence) + " " + std::to_string(c.state.format));
    if (c.accepted) {
      EXPECT_THAT(ensure_same_version(c.state, config), Succeeded());
    } else {
      EXPECT_THAT(ensure_same_version(c.state, config),
                  FailedWith("Setup only reinstalls this T6 version; foreign upgrade/downgrade "
                             "refused"));
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::installer
