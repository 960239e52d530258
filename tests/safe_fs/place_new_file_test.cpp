// Placing filled files: a fresh file appears whole or not at all, an existing one is verified and
// never rewritten, a kill mid-fill leaves only a partial file that the next writer reuses.
#include "safe_fs/place_new_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::read_file;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

// The bytes every Recorder writes and accepts unless told otherwise, and the final content most
// tests expect.
constexpr std::string_view kContent = "the whole content";

// Writes kContent (or what it is told) and verifies the bytes, counting the calls.
struct Recorder {
  // What fill writes and verify compares against; a test may change it before building the plan.
  std::string content = std::string(kContent);
  // Counts fill calls, so a test can tell a fresh write from the reuse of an existing file.
  int fills = 0;
  // The Placed argument of each verify call, in order, showing whether the written file, an
  // existing one, or both were checked.
  std::vector<Placed> verified;

  // Both lambdas capture this, so the Recorder must outlive the plan and every place_new_file call
  // that uses it.
  NewFileContent plan(unsigned mode = 0644) {
    return NewFileContent{[this](const platform::File& file) {
                            ++fills;
                            return file.write_all(content);
                          },
                          [this](const platform::File& file, Placed which) -> Status {
                            verified.push_back(which);
                            // A read error from file_holds is passed on. A readable file with
                            // other bytes gives the "content differs" failure that tests match on.
                            TW_ASSIGN_OR_RETURN(const bool same, file_holds(file, content));
                            return same ? Status{} : fail("content differs");
                          },
                          mode};
  }
};

// Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value.
// A failed stat returns the zeroed struct.
struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the type bits; for example, a
// regular file's 0100755 becomes 0755.
unsigned mode_of(const fs::path& path) { return status_of(path).st_mode & 07777; }

TEST(PlaceNewFile, FreshFileAppearsWholeWithItsModeAndNoPartialLeft) {
  const TempDir dir;
  // An executable mode and a plain one, so the mode check cannot pass on a default alone.
  for (const unsigned mode : {0755U, 0644U}) {
    // The octal mode in the name, e.g. file-755.exe, keeps the two targets apart in one folder.
    const fs::path target = dir / fmt::format("file-{:o}.exe", mode);
    Recorder recorder;
    EXPECT_EQ(place_new_file(target, recorder.plan(mode)), Placed::kWritten);
    EXPECT_EQ(read_file(target), kContent);
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_FALSE(fs::exists(partial_path(target)));
    EXPECT_EQ(recorder.fills, 1);
    // Exactly one verify, of the freshly written file, and no check of any existing one.
    EXPECT_EQ(recorder.verified, std::vector<Placed>{Placed::kWritten});
  }
}

TEST(PlaceNewFile, ExistingFileIsVerifiedNeverRewritten) {
  const struct {
    std::string_view existing;
    bool accepted;
  } cases[] = {{kContent, true}, {"other content", false}, {"", false}};
  for (const auto& c : cases) {
    const TempDir dir;
    write_file(dir / "helper.exe", c.existing);
    // The inode tells an untouched file apart from one replaced by a new file holding the same
    // bytes.
    const ino_t inode = status_of(dir / "helper.exe").st_ino;
    Recorder recorder;
    const Result<Placed> placed = place_new_file(dir / "helper.exe", recorder.plan());
    if (c.accepted) {
      EXPECT_EQ(placed, Placed::kExisting);
    } else {
      EXPECT_THAT(placed, FailedWith("content differs"));
    }
    // No fill in any case: an existing file is only verified, even when verification fails.
    EXPECT_EQ(recorder.fills, 0);
    EXPECT_EQ(recorder.verified, std::vector<Placed>{Placed::kExisting});
    EXPECT_EQ(read_file(dir / "helper.exe"), c.existing);
    EXPECT_EQ(status_of(dir / "helper.exe").st_ino, inode);
    EXPECT_FALSE(fs::exists(dir / "helper.exe.partial"));
  }
}

TEST(PlaceNewFile, FailedFillOrVerificationLeavesNothingBehind) {
  const TempDir dir;
  Recorder failing_fill;
  NewFileContent plan = failing_fill.plan();
  // Writes half the content and then fails, and those half-written bytes must not survive.
  plan.fill = [](const platform::File& file) -> Status {
    TW_TRY(file.write_all("half"));
    return fail("disk full");
  };
  EXPECT_THAT(place_new_file(dir / "a.exe", plan), FailedWith("disk full"));

  Recorder wrong_digest;
  plan = wrong_digest.plan();
  // Here the fill succeeds but verification refuses, so a complete file that was rejected must not
  // survive either.
  plan.verify = [](const platform::File&, Placed) -> Status { return fail("hash refused"); };
  EXPECT_THAT(place_new_file(dir / "a.exe", plan), FailedWith("hash refused"));
  // Neither a final file nor a partial is left after either failure.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PlaceNewFile, KillMidFillLeavesOnlyAPartialThatTheNextWriterReuses) {
  const TempDir dir;
  const fs::path target = dir / "helper.exe";
  Recorder killed;
  // Longer than kContent, so reusing this partial must cut it back; the later read of exactly
  // kContent shows that no tail of x's survived.
  killed.content = std::string(200000, 'x');  // longer than what the next writer puts there
  NewFileContent plan = killed.plan(0755);
  plan.fill = [&](const platform::File& file) -> Status {
    TW_TRY(file.write_all(killed.content));
    // SIGKILL ends the process at once, with no destructors and no cleanup, just as an outside
    // kill would.
    std::raise(SIGKILL);
    return {};
  };
  // The writer runs in a child of its own so that its kill ends only the writer.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    (void)place_new_file(target, plan);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // The writer must have died by SIGKILL, not exited, or the state after a kill is not what is
  // being tested.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(target));
  // The kill left no final file, only the partial filled to all 200000 bytes.
  EXPECT_EQ(fs::file_size(partial_path(target)), killed.content.size());

  Recorder next;
  // The next writer takes over the stale partial and places its own shorter content as a fresh
  // write.
  EXPECT_EQ(place_new_file(target, next.plan(0755)), Placed::kWritten);
  EXPECT_EQ(read_file(target), kContent);
  EXPECT_FALSE(fs::exists(partial_path(target)));
}

TEST(PlaceNewFile, APartialFileHeldByAnotherWriterIsNotTouched) {
  const TempDir dir;
  const fs::path target = dir / "helper.exe";
  // Another writer holds the partial name under a lock and has begun filling it.
  const Result<platform::File> other = open_lock_file(partial_path(target));
  ASSERT_THAT(other, Succeeded());
  ASSERT_THAT(other->write_all("theirs"), Succeeded());
  Recorder recorder;
  // The held partial makes placement fail with the busy error before any fill, and the other
  // writer's bytes stay intact.
  EXPECT_THAT(place_new_file(target, recorder.plan()),
              FailedWith("Filesystem refused: Resource temporarily unavailable (os error 11)"));
  EXPECT_EQ(recorder.fills, 0);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_file(partial_path(target)), "theirs");
}

TEST(PlaceNewFile, AFinalFilePlacedMeanwhileByAnotherWriterIsVerifiedInstead) {
  for (const std::string_view theirs : {kContent, std::string_view("foreign")}) {
    const TempDir dir;
    const fs::path target = dir / "helper.exe";
    Recorder recorder;
    NewFileContent plan = recorder.plan();
    plan.fill = [&](const platform::File& file) -> Status {
      // A rival's final file appears under the target name while this writer fills its partial.
      write_file(target, theirs);
      return file.write_all(kContent);
    };
    const Result<Placed> placed = place_new_file(target, plan);
    if (theirs == kContent) {
      EXPECT_EQ(placed, Placed::kExisting);
    } else {
      EXPECT_THAT(placed, FailedWith("content differs"));
    }
    // The written partial is verified first; then, with the target taken, the file already there
    // is verified, and that check decides the result.
    EXPECT_EQ(recorder.verified, (std::vector<Placed>{Placed::kWritten, Placed::kExisting}));
    // The rival's file stays in either case, and the partial is cleaned up.
    EXPECT_EQ(read_file(target), theirs);
    EXPECT_FALSE(fs::exists(partial_path(target)));
  }
}

// A partial file beside a final one is a dead writer's leftover: placing the same file again
// removes it, and a link there goes as a name (never followed), while one that a live writer
// holds and a folder stay.
TEST(PlaceNewFile, PlacingAnExistingFileAgainRemovesAStalePartialOnly) {
  const TempDir dir;
  const fs::path target = dir / "helper.exe";
  write_file(target, kContent);
  write_file(dir / "elsewhere", "not ours");
  const struct {
    const char* name;
    std::function<std::optional<platform::File>()> leave;
    bool removed;
  } cases[] = {
      {"a dead writer's file",
       [&] {
         // A stale partial that no process holds.
         write_file(partial_path(target), std::string(200000, 'x'));
         return std::optional<platform::File>();
       },
       true},
      {"a live writer's file",
       [&] { return std::optional<platform::File>(*open_lock_file(partial_path(target))); },
       false},
      {"a link",
       [&] {
         fs::create_symlink(dir / "elsewhere", partial_path(target));
         return std::optional<platform::File>();
       },
       true},
      {"a folder",
       [&] {
         fs::create_directory(partial_path(target));
         return std::optional<platform::File>();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<platform::File> held = c.leave();
    Recorder recorder;
    EXPECT_EQ(place_new_file(target, recorder.plan()), Placed::kExisting);
    // symlink_status does not follow links, so a link that remains still counts as present.
    EXPECT_EQ(fs::symlink_status(partial_path(target)).type() == fs::file_type::not_found,
              c.removed);
    EXPECT_EQ(read_file(dir / "elsewhere"), "not ours");
    EXPECT_EQ(read_file(target), kContent);
    // Clears whatever stayed before the next case; this removes a link or an empty folder itself.
    fs::remove(partial_path(target));
  }
}

TEST(PlaceNewFile, RefusesLinksAndFinalEntriesThatAreNoFiles) {
  const TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_directory(dir / "folder.exe");
  fs::create_directory(dir / "blocked.exe.partial");
  Recorder recorder;
  // A linked folder in the path is refused, and nothing is created inside real.
  EXPECT_THAT(place_new_file(dir / "link/a.exe", recorder.plan()),
              FailedWith("Link/reparse path refused"));
  EXPECT_THAT(place_new_file(dir / "folder.exe", recorder.plan()),
              FailedWith("Regular file required"));
  // A folder at the partial name makes opening the partial fail with the is-a-directory error.
  EXPECT_THAT(place_new_file(dir / "blocked.exe", recorder.plan()),
              FailedWith("Filesystem refused: Is a directory (os error 21)"));
  EXPECT_EQ(recorder.fills, 0);
  EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(FileHolds, ComparesSizeAndEveryByte) {
  const TempDir dir;
  const std::string big(200000, 'b');
  write_file(dir / "big", big);
  write_file(dir / "small", "abc");
  const struct {
    const char* file;
    std::string_view bytes;
    bool same;
  } cases[] = {{"small", "abc", true},  {"small", "abd", false}, {"small", "ab", false},
               {"small", "abcd", false}, {"big", big, true},       {"small", "", false}};
  for (const auto& c : cases) {
    const Result<platform::File> file = open_regular_file(dir / c.file);
    ASSERT_THAT(file, Succeeded());
    // Prints only the first 8 bytes, so a failure in the 200000-byte case stays readable.
    EXPECT_EQ(file_holds(*file, c.bytes), c.same) << c.file << " " << c.bytes.substr(0, 8);
  }
  std::string changed_late = big;
  // Only the very last byte of the big file differs, so a comparison that stopped early would miss
  // it.
  changed_late.back() = 'c';
  const Result<platform::File> file = open_regular_file(dir / "big");
  EXPECT_EQ(file_holds(*file, changed_late), false);
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
