// The atomic record writer on real files: quota edges, stale temporary files, create then
// replace, links, and the replace retry while a reader holds the target (on a manual clock).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "records/encode_json.h"
#include "safe_fs/safe_fs.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update_core/records.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {
namespace {

using namespace std::chrono_literals;
using testing::FailedStartingWith;
using testing::FailedWith;
using testing::ManualClock;
using testing::read_file;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

const update::Pointer kOld{1, std::string(64, 'a'), "/old"};
const update::Pointer kNew{1, std::string(64, 'b'), "/new"};

std::string encoded(const update::Pointer& pointer) { return cant_fail(records::encode_json(pointer)); }

// A pointer whose encoding is exactly `size` bytes.
update::Pointer pointer_of_size(std::size_t size) {
  update::Pointer pointer{1, "", ""};
  pointer.target.assign(size - encoded(pointer).size(), 'x');
  return pointer;
}

class WriteJsonAtomic : public ::testing::Test {
 protected:
  TempDir dir;
  ManualClock clock;
  std::filesystem::path target = dir / "transaction.json";
  std::filesystem::path temporary = dir / "transaction.json.tmp";
};

TEST(TemporaryRecordPath, ReplacesTheLastExtensionWithJsonTmp) {
  EXPECT_EQ(temporary_record_path("/b/transaction.json"), "/b/transaction.json.tmp");
  EXPECT_EQ(temporary_record_path("/b/ack-0f.previous.json"), "/b/ack-0f.previous.json.tmp");
  EXPECT_EQ(temporary_record_path("/b/report"), "/b/report.json.tmp");
}

TEST_F(WriteJsonAtomic, CreatesThenReplacesTheTarget) {
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  EXPECT_EQ(read_file(target), encoded(kOld));
  ASSERT_THAT(write_json_atomic(target, kNew, clock), Succeeded());
  EXPECT_EQ(read_file(target), encoded(kNew));
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(clock.sleeps(), 0u);
}

TEST_F(WriteJsonAtomic, EncodedQuotaIsInclusive) {
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  const update::Pointer largest = pointer_of_size(16384);
  ASSERT_THAT(write_json_atomic(target, largest, clock), Succeeded());
  EXPECT_EQ(read_file(target).size(), 16384u);

  EXPECT_THAT(write_json_atomic(target, pointer_of_size(16385), clock),
              FailedWith("Launcher state quota refused"));
  EXPECT_EQ(read_file(target), encoded(largest));
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(WriteJsonAtomic, RemovesASmallStaleTemporaryFile) {
  write_file(temporary, "0123456789");
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  EXPECT_EQ(read_file(target), encoded(kOld));
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(WriteJsonAtomic, KeepsAnOversizedStaleTemporaryFileAndRefuses) {
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  write_file(temporary, std::string(16385, 'x'));
  EXPECT_THAT(write_json_atomic(target, kNew, clock),
              FailedWith("Launcher temporary metadata quota refused"));
  EXPECT_EQ(read_file(target), encoded(kOld));
  EXPECT_EQ(read_file(temporary).size(), 16385u);
  // Every later write fails the same way until the file is removed.
  EXPECT_THAT(write_json_atomic(target, kNew, clock),
              FailedWith("Launcher temporary metadata quota refused"));
}

TEST_F(WriteJsonAtomic, RefusesAStaleTemporaryThatIsNoFile) {
  std::filesystem::create_directory(temporary);
  EXPECT_THAT(write_json_atomic(target, kOld, clock), FailedWith("Regular file required"));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(WriteJsonAtomic, RefusesTextThatCannotBeReadBack) {
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  const update::Pointer broken{1, "\xFF", "/t"};
  EXPECT_THAT(write_json_atomic(target, broken, clock),
              FailedWith("Launcher metadata encoding refused"));
  EXPECT_EQ(read_file(target), encoded(kOld));
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(WriteJsonAtomic, NeverWritesThroughALink) {
  const auto elsewhere = dir / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, dir / "linked");
  EXPECT_THAT(write_json_atomic(dir / "linked" / "active.json", kOld, clock),
              FailedWith("Link/reparse path refused"));

  // A link planted as the temporary file is refused too, and left alone.
  std::filesystem::create_symlink(elsewhere / "victim", temporary);
  EXPECT_THAT(write_json_atomic(target, kOld, clock), FailedWith("Link/reparse path refused"));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(WriteJsonAtomic, RetriesTheReplaceUntilTheReaderCloses) {
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  std::optional<platform::File> reader = cant_fail(safe_fs::open_regular_file(target));
  clock.on_sleep([&](std::size_t sleeps) {
    if (sleeps == 5) {
      reader.reset();
    }
  });
  ASSERT_THAT(write_json_atomic(target, kNew, clock), Succeeded());
  EXPECT_EQ(clock.sleeps(), 5u);
  EXPECT_EQ(read_file(target), encoded(kNew));
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(WriteJsonAtomic, GivesUpAfterTwoSecondsWhileTheReaderStays) {
  ASSERT_THAT(write_json_atomic(target, kOld, clock), Succeeded());
  const platform::File reader = cant_fail(safe_fs::open_regular_file(target));
  EXPECT_THAT(write_json_atomic(target, kNew, clock),
              FailedStartingWith("Session persistence refused: "));
  // Attempts at 0, 20, ..., 2000 ms: the one at two whole seconds is the last.
  EXPECT_EQ(clock.slept(), 2s);
  EXPECT_EQ(clock.sleeps(), 100u);
  EXPECT_EQ(read_file(target), encoded(kOld));
  EXPECT_EQ(read_file(temporary), encoded(kNew));
}

}  // namespace
}  // namespace tarnwhistle::update_core
