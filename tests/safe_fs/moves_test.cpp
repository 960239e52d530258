// Moves: the no-replace move that never replaces, and the replace that waits for readers.
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "safe_fs/flushed_move.h"
#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using testing::FailedStartingWith;
using testing::FailedWith;
using testing::read_file;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

TEST(RenameNoReplace, MovesFilesAndFolders) {
  TempDir dir;
  write_file(dir / "staging/payload/game.pck", "game");
  // The parent folder of the destination does not exist yet, so the move is refused with the
  // system's no-such-file error (2) and the staging folder stays where it was.
  ASSERT_THAT(rename_no_replace(dir / "staging", dir / "versions/v1"),
              FailedWith("Atomic activation refused: No such file or directory (os error 2)"));
  fs::create_directory(dir / "versions");
  // Once the parent exists, the whole folder moves under the new name: the payload is found
  // beneath it and the old name is gone.
  ASSERT_THAT(rename_no_replace(dir / "staging", dir / "versions/v1"), Succeeded());
  EXPECT_EQ(read_file(dir / "versions/v1/payload/game.pck"), "game");
  EXPECT_FALSE(fs::exists(dir / "staging"));

  // A plain file moves the same way, to a name that did not exist before.
  write_file(dir / "a.tmp", "a");
  ASSERT_THAT(rename_no_replace(dir / "a.tmp", dir / "a"), Succeeded());
  EXPECT_EQ(read_file(dir / "a"), "a");
}

TEST(RenameNoReplace, NeverReplacesAnExistingEntry) {
  TempDir dir;
  write_file(dir / "source", "new");
  write_file(dir / "destination", "old");
  fs::create_directory(dir / "folder");
  // A file and an empty folder at the destination both count as taken, and after both refusals the
  // source and the existing file keep their bytes.
  EXPECT_THAT(rename_no_replace(dir / "source", dir / "destination"),
              FailedWith("Destination already exists"));
  EXPECT_THAT(rename_no_replace(dir / "source", dir / "folder"),
              FailedWith("Destination already exists"));
  EXPECT_EQ(read_file(dir / "source"), "new");
  EXPECT_EQ(read_file(dir / "destination"), "old");
}

// Where the file system has no RENAME_NOREPLACE a file's move is a hard link then an unlink, and
// a kill between them leaves the file under both names. The next move of that file, by any of
// the moves, finishes it instead of refusing the destination or keeping the old name for good.
TEST(Moves, AMoveKilledBetweenItsLinkAndUnlinkIsFinishedByTheNextMoveOfTheFile) {
  // Pairs a label for SCOPED_TRACE with a move of the shared signature, so all three moves run
  // through the same leftover scenario.
  struct Case {
    std::string_view name;
    Status (*move)(const Path&, const Path&);
  };
  const Case cases[] = {{"rename_no_replace", rename_no_replace},
                        {"rename_flushed_no_replace", rename_flushed_no_replace},
                        {"replace_file", replace_file}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "record.tmp", "whole");
    // The hard link reproduces what a kill between link and unlink leaves behind: one inode under
    // both the source and destination names, link count two.
    fs::create_hard_link(dir / "record.tmp", dir / "record");
    EXPECT_THAT(c.move(dir / "record.tmp", dir / "record"), Succeeded());
    EXPECT_FALSE(fs::exists(dir / "record.tmp"));
    EXPECT_EQ(read_file(dir / "record"), "whole");
    // A count of one shows that the extra name was dropped, rather than the move being refused or
    // both names being kept.
    EXPECT_EQ(fs::hard_link_count(dir / "record"), 1u);
  }
  // One name given twice is no such leftover: it stays, and the move refuses it as before.
  TempDir dir;
  write_file(dir / "record", "whole");
  EXPECT_THAT(rename_no_replace(dir / "record", dir / "record"),
              FailedWith("Destination already exists"));
  // The content is unchanged, so the refusal did not unlink the file's only name.
  EXPECT_EQ(read_file(dir / "record"), "whole");
}

TEST(RenameNoReplace, MissingSourceIsRefused) {
  TempDir dir;
  // A missing source gives the same refusal text as a missing destination parent, with the
  // system's error passed through.
  EXPECT_THAT(rename_no_replace(dir / "missing", dir / "destination"),
              FailedWith("Atomic activation refused: No such file or directory (os error 2)"));
}

TEST(RenameNoReplace, RefusesAnotherFileSystem) {
  const fs::path shm = "/dev/shm";
  std::error_code error;
  TempDir dir;
  // The error_code overloads keep a missing /dev/shm from throwing. The test is skipped unless
  // /dev/shm is a real folder and not a link, since it is a tmpfs on its own device.
  if (!fs::is_directory(shm, error) || fs::is_symlink(shm, error)) {
    GTEST_SKIP() << "no /dev/shm";
  }
  // /dev/shm is shared by all processes, so the temp dir's unique name is added to keep the source
  // name apart from other runs.
  const fs::path source = shm / ("tw-move-" + dir.path().filename().string());
  write_file(source, "elsewhere");
  // The move refuses with the cross-device error (18) instead of copying, and the source stays in
  // place.
  EXPECT_THAT(rename_no_replace(source, dir / "moved"),
              FailedWith("Atomic activation refused: Invalid cross-device link (os error 18)"));
  EXPECT_EQ(read_file(source), "elsewhere");
  // This file lies outside the TempDir, so the test removes it itself.
  fs::remove(source);
}

TEST(ReplaceFile, ReplacesOrCreatesTheDestination) {
  TempDir dir;
  write_file(dir / "record.tmp", "first");
  // The first replace creates the destination and the second overwrites it, each using up
  // record.tmp.
  ASSERT_THAT(replace_file(dir / "record.tmp", dir / "record"), Succeeded());
  write_file(dir / "record.tmp", "second");
  ASSERT_THAT(replace_file(dir / "record.tmp", dir / "record"), Succeeded());
  EXPECT_EQ(read_file(dir / "record"), "second");
  EXPECT_FALSE(fs::exists(dir / "record.tmp"));
  // record.tmp was used up by the last move, so a third replace has no source. Only the prefix is
  // checked, not the system's text that follows it.
  EXPECT_THAT(replace_file(dir / "record.tmp", dir / "record"),
              FailedStartingWith("Session persistence refused: "));
}

TEST(ReplaceFile, WaitsForTheReaderToLetGo) {
  TempDir dir;
  write_file(dir / "record", "old");
  write_file(dir / "record.tmp", "new");
  auto reader = open_regular_file(dir / "record");
  ASSERT_THAT(reader, Succeeded());
  // An open reader on the destination makes the replace fail with the busy error (11), and both
  // files keep their old contents.
  EXPECT_THAT(replace_file(dir / "record.tmp", dir / "record"),
              FailedWith("Session persistence refused: Resource temporarily unavailable (os error 11)"));
  EXPECT_EQ(read_file(dir / "record"), "old");
  EXPECT_EQ(read_file(dir / "record.tmp"), "new");

  reader->close();
  // Once the reader has closed, the same replace goes through.
  ASSERT_THAT(replace_file(dir / "record.tmp", dir / "record"), Succeeded());
  EXPECT_EQ(read_file(dir / "record"), "new");
}

TEST(ReplaceFile, AHeldLockFileIsNotReplaced) {
  TempDir dir;
  write_file(dir / "replacement", "x");
  auto lock = open_lock_file(dir / "operation.lock");
  ASSERT_THAT(lock, Succeeded());
  // A held lock on the destination is refused the same way a reader is, so the lock file is not
  // swapped out from under its holder.
  EXPECT_THAT(replace_file(dir / "replacement", dir / "operation.lock"),
              FailedWith("Session persistence refused: Resource temporarily unavailable (os error 11)"));
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
