// The launcher replacement, judged by hashes: every state of {target, temporary copy, backup}
// that an earlier run may leave, against each transaction stage; and, through the test flavour's
// attempt seam, a target that stays locked, attempts that stop half-way, and attempts that leave
// content nobody can account for. Time comes from a manual clock.
#include "update/replace_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "release/check.h"
#include "support/manual_clock.h"
#include "support/open_entry.h"
#include "support/result_matchers.h"
#include "update/bootstrap_paths.h"
#include "update/private_entry.h"
#include "update/replacement_seam.h"
#include "update_files.h"

namespace tarnwhistle::update_core {

namespace {
// What the seam does with each attempt; empty: the real attempt.
std::function<Status(const ReplacementAttempt&)> g_attempt;
}  // namespace

// The replacement under test calls this seam once per attempt. When a test has set g_attempt, that
// function decides the attempt's outcome and may touch the files itself. Otherwise attempt.real()
// performs the real attempt.
Status replacement_attempt(const ReplacementAttempt& attempt) {
  return g_attempt ? g_attempt(attempt) : attempt.real();
}

namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// kOld and kNew differ, so their hashes differ. The transaction's before-hash is taken from kOld
// and the expected hash from kNew. kOther matches neither, so it stands for content that neither
// side can account for.
const std::string kOld = "old launcher bytes";
const std::string kNew = "new launcher bytes";
const std::string kOther = "something else entirely";
// The failure text the seam returns to act out a locked target. The replacement hands it back
// unchanged once it gives up.
const std::string kLockedText = "Launcher replacement refused: Text file busy (os error 26)";

// One of the contents a file may hold; kAbsent: no file.
enum Content { kAbsent, kOldLauncher, kCandidate, kForeign, kEmpty };

// kAbsent gives no bytes, so set() leaves no file at all. kEmpty gives a zero-length file, which
// is refused for its size rather than treated as absent.
std::optional<std::string> bytes_of(Content content) {
  switch (content) {
    case kOldLauncher: return kOld;
    case kCandidate: return kNew;
    case kForeign: return kOther;
    case kEmpty: return std::string();
    case kAbsent: break;
  }
  return std::nullopt;
}

// A scratch installation with a transaction at "prepared" whose before-hash is the old launcher's.
// Its transaction folder holds candidate.exe with kNew, and each test then arranges the target,
// the temporary copy and the backup around it.
class ReplacementFiles {
 public:
  ReplacementFiles() : transaction_(files_.prepared()) {
    transaction_.before = release::sha256_hex(kOld);
    testing::write_file(candidate(), kNew);
  }
  // Clears the seam so a fake attempt set in one test or loop iteration never reaches the next
  // one.
  ~ReplacementFiles() { g_attempt = nullptr; }

  // Removes the file first, so kAbsent also clears whatever an earlier step left there.
  void set(const fs::path& path, Content content) const {
    fs::remove(path);
    if (const auto bytes = bytes_of(content)) testing::write_file(path, *bytes);
  }
  [[nodiscard]] std::optional<std::string> read(const fs::path& path) const {
    if (!fs::exists(path)) return std::nullopt;
    return testing::read_file(path);
  }
  // Covers all three files the replacement may touch, with nullopt for a missing one, so one
  // comparison shows whether anything changed.
  [[nodiscard]] std::map<std::string, std::optional<std::string>> snapshot() const {
    return {{"target", read(target())}, {"new", read(temporary())}, {"backup", read(backup())}};
  }

  [[nodiscard]] Status replace(testing::ManualClock& clock) const {
    // The expected candidate hash is always kNew's, while the transaction's before-hash stays
    // kOld's.
    return replace_launcher(files_.context(), transaction_, release::sha256_hex(kNew), clock);
  }

  [[nodiscard]] const fs::path& target() const { return files_.target(); }
  [[nodiscard]] fs::path candidate() const {
    return *transaction_dir(files_.context(), transaction_.token) / "candidate.exe";
  }
  [[nodiscard]] fs::path temporary() const {
    return temporary_launcher_path(target(), transaction_.token);
  }
  [[nodiscard]] fs::path backup() const { return backup_launcher_path(target(), transaction_.token); }
  update::Transaction& transaction() { return transaction_; }

 private:
  testing::UpdateFiles files_;
  update::Transaction transaction_;
};

TEST(ReplaceLauncherTest, EveryLeftoverStateAgainstEachStage) {
  // The outcome at "prepared" and at every later stage. "" is success: the candidate in the
  // target, the old launcher kept as backup when there was one in the target or the backup, and
  // no temporary copy left; a refusal leaves all three files exactly as they were.
  struct Row {
    Content target;
    Content temporary;
    Content backup;
    std::string_view at_prepared;
    std::string_view later;
  };
  // A default string_view is empty, and an empty expectation means success.
  const std::string_view ok;
  const std::vector<Row> rows = {
      {kOldLauncher, kAbsent, kAbsent, ok, kCannotRollBack},
      {kOldLauncher, kCandidate, kAbsent, ok, kCannotRollBack},
      {kOldLauncher, kAbsent, kOldLauncher, ok, kCannotRollBack},
      {kOldLauncher, kCandidate, kOldLauncher, ok, kCannotRollBack},
      {kAbsent, kAbsent, kAbsent, ok, ok},
      {kAbsent, kCandidate, kAbsent, ok, ok},
      {kAbsent, kAbsent, kOldLauncher, ok, ok},
      {kAbsent, kCandidate, kOldLauncher, ok, ok},
      {kCandidate, kAbsent, kAbsent, ok, ok},
      {kCandidate, kCandidate, kAbsent, ok, ok},
      {kCandidate, kAbsent, kOldLauncher, ok, ok},
      {kCandidate, kCandidate, kOldLauncher, ok, ok},
      {kForeign, kAbsent, kAbsent, kUnknownTarget, kUnknownTarget},
      {kForeign, kCandidate, kOldLauncher, kUnknownTarget, kUnknownTarget},
      {kOldLauncher, kForeign, kAbsent, kUnknownTemporary, kUnknownTemporary},
      {kCandidate, kForeign, kAbsent, kUnknownTemporary, kUnknownTemporary},
      {kAbsent, kOldLauncher, kAbsent, kUnknownTemporary, kUnknownTemporary},
      {kOldLauncher, kAbsent, kForeign, kUnknownBackup, kUnknownBackup},
      {kCandidate, kCandidate, kCandidate, kUnknownBackup, kUnknownBackup},
      {kAbsent, kForeign, kForeign, kUnknownBackup, kUnknownBackup},
      {kOldLauncher, kEmpty, kAbsent, "Launcher executable size refused",
       "Launcher executable size refused"},
      {kEmpty, kAbsent, kAbsent, "Launcher executable size refused",
       "Launcher executable size refused"},
  };
  for (const Row& row : rows) {
    // Only "prepared" uses at_prepared; every later stage uses later. The two differ only in the
    // four rows with the old launcher in the target, which succeed at "prepared" but fail with
    // kCannotRollBack afterwards.
    for (const char* stage : {"prepared", "replaced", "state-written", "acknowledged", "complete"}) {
      const bool prepared = std::string_view(stage) == "prepared";
      const std::string_view expected = prepared ? row.at_prepared : row.later;
      SCOPED_TRACE(::testing::Message() << "target " << row.target << ", new " << row.temporary
                                        << ", backup " << row.backup << ", " << stage);
      // A fresh installation for each row and stage, so no file or seam carries over between
      // cases.
      ReplacementFiles files;
      files.transaction().stage = stage;
      files.set(files.target(), row.target);
      files.set(files.temporary(), row.temporary);
      files.set(files.backup(), row.backup);
      const auto before = files.snapshot();
      testing::ManualClock clock;
      const Status replaced = files.replace(clock);
      // No row here involves a lock, so success and refusal alike come without a single wait.
      EXPECT_EQ(clock.sleeps(), 0u);
      if (!expected.empty()) {
        EXPECT_THAT(replaced, FailedWith(expected));
        EXPECT_EQ(files.snapshot(), before);
        continue;
      }
      ASSERT_THAT(replaced, Succeeded());
      EXPECT_EQ(files.read(files.target()), kNew);
      // With the candidate already in the target, even a leftover temporary copy or backup stays
      // as it was.
      if (row.target == kCandidate) {
        EXPECT_EQ(files.snapshot(), before) << "nothing is touched once the candidate is in place";
        continue;
      }
      // For example, row {kAbsent, kCandidate, kAbsent} has no old launcher anywhere, so no backup
      // is expected, while {kAbsent, kAbsent, kOldLauncher} keeps its backup.
      const bool old_kept = row.target == kOldLauncher || row.backup == kOldLauncher;
      EXPECT_EQ(files.read(files.backup()), old_kept ? std::optional(kOld) : std::nullopt);
      EXPECT_EQ(files.read(files.temporary()), std::nullopt);
    }
  }
}

TEST(ReplaceLauncherTest, TheReplacedTargetIsAnExecutableAndTheBackupIsTheOldFile) {
  ReplacementFiles files;
  files.set(files.target(), kOldLauncher);
  // Makes the old target executable, so the check below shows the replaced target is executable
  // too.
  fs::permissions(files.target(), static_cast<fs::perms>(0755));
  // Taken before the replacement. The backup must end with the same link count, so no extra name
  // is left pointing at the old file.
  const auto old_inode = fs::hard_link_count(files.target());
  testing::ManualClock clock;
  ASSERT_THAT(files.replace(clock), Succeeded());
  EXPECT_EQ(files.read(files.backup()), kOld);
  EXPECT_EQ(fs::hard_link_count(files.backup()), old_inode);
  EXPECT_EQ(fs::status(files.target()).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

TEST(ReplaceLauncherTest, ATargetThatStaysLockedEndsAtTheFirstCheckAfterThirtySeconds) {
  ReplacementFiles files;
  files.set(files.target(), kOldLauncher);
  int attempts = 0;
  g_attempt = [&](const ReplacementAttempt&) -> Status {
    ++attempts;
    return fail(kLockedText);
  };
  testing::ManualClock clock;
  EXPECT_THAT(files.replace(clock), FailedWith(kLockedText));
  // With 250 ms between attempts, 30 s allows 120 sleeps, plus the first attempt at 0 s, giving
  // 121 attempts. The temporary copy stays behind holding kNew, and no backup is made.
  EXPECT_EQ(attempts, 121);  // at 0 s, every 250 ms, and the last at 30 s
  EXPECT_EQ(clock.slept(), std::chrono::seconds(30));
  EXPECT_EQ(files.read(files.target()), kOld);
  EXPECT_EQ(files.read(files.temporary()), kNew);
  EXPECT_EQ(files.read(files.backup()), std::nullopt);
}

TEST(ReplaceLauncherTest, ALockReleasedBeforeTheLimitLetsTheReplacementThrough) {
  ReplacementFiles files;
  files.set(files.target(), kOldLauncher);
  int attempts = 0;
  g_attempt = [&](const ReplacementAttempt& attempt) -> Status {
    // Attempts one to three fail and the fourth is real. That means three sleeps of 250 ms, which
    // is the 750 ms checked below.
    return ++attempts < 4 ? fail(kLockedText) : attempt.real();
  };
  testing::ManualClock clock;
  ASSERT_THAT(files.replace(clock), Succeeded());
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(750));
  EXPECT_EQ(files.read(files.target()), kNew);
  EXPECT_EQ(files.read(files.backup()), kOld);
}

TEST(ReplaceLauncherTest, AnAttemptThatClaimsSuccessWithoutEffectEndsAsRemainedLocked) {
  ReplacementFiles files;
  files.set(files.target(), kOldLauncher);
  // A success that changed nothing is not believed: the replacement judges by the files' hashes.
  // It keeps retrying to the 30 s limit and reports the target as locked.
  g_attempt = [](const ReplacementAttempt&) -> Status { return {}; };
  testing::ManualClock clock;
  EXPECT_THAT(files.replace(clock), FailedWith(kTargetRemainedLocked));
  EXPECT_EQ(clock.slept(), std::chrono::seconds(30));
}

// Each interrupted state must be recognised as part of this transaction's own progress, so the
// next real attempt finishes the job.
TEST(ReplaceLauncherTest, EachAttemptContinuesFromWhereAnInterruptedOneStopped) {
  struct Case {
    const char* name;
    // Leaves the files as an interrupted attempt would, then fails.
    std::function<void(const ReplacementAttempt&)> interrupt;
  };
  const std::vector<Case> cases = {
      {"backup linked, target not yet replaced",
       [](const ReplacementAttempt& a) { fs::create_hard_link(a.target, a.backup); }},
      {"old launcher moved to the backup, target missing",
       [](const ReplacementAttempt& a) { fs::rename(a.target, a.backup); }},
      {"temporary copy consumed without reaching the target",
       [](const ReplacementAttempt& a) { fs::remove(a.temporary); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacementFiles files;
    files.set(files.target(), kOldLauncher);
    int attempts = 0;
    g_attempt = [&](const ReplacementAttempt& attempt) -> Status {
      if (++attempts == 1) {
        c.interrupt(attempt);
        return fail(kLockedText);
      }
      return attempt.real();
    };
    testing::ManualClock clock;
    ASSERT_THAT(files.replace(clock), Succeeded());
    // Exactly one retry: the interrupted attempt, then the real one.
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(files.read(files.target()), kNew);
    EXPECT_EQ(files.read(files.backup()), kOld);
    EXPECT_EQ(files.read(files.temporary()), std::nullopt);
  }
}

// Unlike a lock, unexplained content after an attempt is not retried. The replacement stops at
// once with a text naming the file, so no sleep is ever taken.
TEST(ReplaceLauncherTest, ContentNobodyCanAccountForAfterAnAttemptStopsEverything) {
  struct Case {
    const char* name;
    std::function<void(const ReplacementAttempt&)> meddle;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"backup of other content",
       [](const ReplacementAttempt& a) { testing::write_file(a.backup, kOther); },
       kBackupAmbiguous},
      {"temporary copy of other content",
       [](const ReplacementAttempt& a) { testing::write_file(a.temporary, kOther); },
       kStagingAmbiguous},
      {"target of other content",
       [](const ReplacementAttempt& a) { testing::write_file(a.target, kOther); },
       kReplacementAmbiguous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacementFiles files;
    files.set(files.target(), kOldLauncher);
    g_attempt = [&](const ReplacementAttempt& attempt) -> Status {
      c.meddle(attempt);
      return fail(kLockedText);
    };
    testing::ManualClock clock;
    const Status replaced = files.replace(clock);
    EXPECT_THAT(replaced, FailedWith(c.text));
    EXPECT_EQ(clock.sleeps(), 0u);
  }
}

TEST(ReplaceLauncherTest, AMissingCandidateLeavesTheTargetAsItWas) {
  ReplacementFiles files;
  files.set(files.target(), kOldLauncher);
  // Without the candidate there is nothing to copy, so no temporary copy is made and the target
  // keeps the old launcher.
  fs::remove(files.candidate());
  testing::ManualClock clock;
  EXPECT_THAT(files.replace(clock), ::testing::Not(Succeeded()));
  EXPECT_EQ(files.read(files.target()), kOld);
  EXPECT_EQ(files.read(files.temporary()), std::nullopt);
}

// A candidate that other users could have changed is never copied towards the target, whatever
// its hash: neither before the first attempt nor when an attempt has used up the temporary copy
// and it must be made again. The target and the backup stay as they were.
TEST(ReplaceLauncherTest, ACandidateOthersCouldChangeIsNeverCopied) {
  enum class Entry { kCandidate, kTransactionFolder };
  enum class When { kTargetOld, kTargetMissing, kTemporaryUsedUp };
  for (const Entry entry : {Entry::kCandidate, Entry::kTransactionFolder}) {
    for (const When when : {When::kTargetOld, When::kTargetMissing, When::kTemporaryUsedUp}) {
      // Each way testing::kOpenings offers of opening the entry up to other users, tried against
      // both the file and its folder.
      for (const testing::Opening how : testing::kOpenings) {
        SCOPED_TRACE(std::string(entry == Entry::kCandidate ? "candidate.exe" : "its folder") +
                     " " + std::string(testing::opening_name(how)) + ", " +
                     (when == When::kTargetOld       ? "target old"
                      : when == When::kTargetMissing ? "target missing"
                                                     : "temporary copy used up"));
        ReplacementFiles files;
        files.set(files.target(), when == When::kTargetMissing ? kAbsent : kOldLauncher);
        const fs::path opened =
            entry == Entry::kCandidate ? files.candidate() : files.candidate().parent_path();
        int attempts = 0;
        // Here the candidate is opened up only after the first copy was made. The refusal must
        // therefore come when the temporary copy has to be made again.
        if (when == When::kTemporaryUsedUp) {
          // The first attempt uses the temporary copy up without reaching the target, and the
          // candidate is opened up before it is copied again.
          g_attempt = [&](const ReplacementAttempt& attempt) -> Status {
            if (++attempts == 1) {
              fs::remove(attempt.temporary);
              testing::open_up(opened, how);
              return fail(kLockedText);
            }
            return attempt.real();
          };
        } else {
          // In the other two cases the candidate is already open before the first attempt, so the
          // refusal comes before any attempt is made.
          testing::open_up(opened, how);
        }
        testing::ManualClock clock;
        EXPECT_THAT(files.replace(clock), FailedWith(kBootstrapEntryShared));
        EXPECT_EQ(files.read(files.target()),
                  when == When::kTargetMissing ? std::nullopt : std::optional(kOld));
        EXPECT_EQ(files.read(files.temporary()), std::nullopt);
        EXPECT_EQ(files.read(files.backup()), std::nullopt);
        // The count is 0 where the refusal precedes every attempt, and 1 where it follows the
        // attempt that used up the temporary copy.
        EXPECT_EQ(attempts, when == When::kTemporaryUsedUp ? 1 : 0);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
