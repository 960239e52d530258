// platform::File: reads, positioned reads, writes, size and kind, and ownership.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "platform/open.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

using testing::FailedWith;
using testing::Succeeded;
using testing::TempDir;

TEST(File, WritesReadsAndReportsSizeAndKind) {
  TempDir dir;
  {
    // The writer lives in its own scope so that it is closed before the mode is checked with stat.
    auto writer = open_file(dir / "f", OpenMode::kCreateNew);
    ASSERT_THAT(writer, Succeeded());
    ASSERT_THAT(writer->write_all("hello world"), Succeeded());
    ASSERT_THAT(writer->sync(), Succeeded());
    ASSERT_THAT(writer->set_mode(0755), Succeeded());
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &info), 0);
  // The mode set through the handle is exactly 0755 once the type bits are masked off.
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  auto reader = open_file(dir / "f", OpenMode::kReadShared);
  ASSERT_THAT(reader, Succeeded());
  EXPECT_EQ(reader->size().value(), 11u);
  EXPECT_EQ(reader->kind().value(), EntryKind::kRegular);
  std::array<char, 5> buffer{};
  // Offset 6 of the 11-byte "hello world" is where "world" starts.
  EXPECT_EQ(reader->read_at(6, buffer).value(), 5u);
  EXPECT_EQ(std::string_view(buffer.data(), 5), "world");
  // The plain read starts at offset 0, which shows that read_at left the file position unmoved.
  EXPECT_EQ(reader->read(buffer).value(), 5u);
  EXPECT_EQ(std::string_view(buffer.data(), 5), "hello");
  // A read at offset 11, the file's size, returns 0 bytes rather than an error.
  EXPECT_EQ(reader->read_at(11, buffer).value(), 0u);
  // Read-only: writing fails with the OS error.
  EXPECT_THAT(reader->write_all("x"), FailedWith("Bad file descriptor (os error 9)"));
}

TEST(File, StartingTheWriteOfAStretchKeepsTheBytesAndReportsTheOsError) {
  TempDir dir;
  auto writer = open_file(dir / "f", OpenMode::kCreateNew);
  ASSERT_THAT(writer, Succeeded());
  // The file is filled with 3 << 20 = 3145728 bytes.
  ASSERT_THAT(writer->write_all(std::string(3 << 20, 'x')), Succeeded());
  // A stretch within, one past the end and the whole file (length 0) all pass.
  EXPECT_THAT(writer->start_writing(1 << 20, 1 << 20), Succeeded());
  EXPECT_THAT(writer->start_writing(2 << 20, 8 << 20), Succeeded());
  EXPECT_THAT(writer->start_writing(0, 0), Succeeded());
  ASSERT_THAT(writer->write_all("tail"), Succeeded());
  // The size is 3145728 + 4 bytes, so none of the three start_writing calls changed the file's
  // length, even the one whose stretch reached past the end. Writing also continued from the end.
  EXPECT_EQ(writer->size().value(), (3u << 20) + 4);
  EXPECT_EQ(testing::read_file(dir / "f").substr(3 << 20), "tail");

  // Not a file with bytes on a disk: the system's own error.
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(::pipe(pipe_ends.data()), 0);
  // Both pipe ends are wrapped in Files so that they are closed when the test ends.
  const File pipe_read(pipe_ends[0]);
  const File pipe_write(pipe_ends[1]);
  // A pipe cannot be positioned, so the call fails with ESPIPE.
  EXPECT_THAT(pipe_write.start_writing(0, 0), FailedWith("Illegal seek (os error 29)"));
}

TEST(File, MovesAndReleasesOwnership) {
  TempDir dir;
  auto opened = open_file(dir / "f", OpenMode::kLock);
  ASSERT_THAT(opened, Succeeded());
  File first = std::move(*opened);
  const int descriptor = first.native_handle();
  File second;
  EXPECT_FALSE(second.valid());
  // Move assignment carries the same descriptor over and leaves the source invalid, and a
  // default-constructed File is invalid from the start.
  second = std::move(first);
  EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the test
  EXPECT_EQ(second.native_handle(), descriptor);
  // release hands the descriptor back without closing it: F_GETFD still succeeds on it, so the
  // test closes it itself.
  const int raw = second.release();
  EXPECT_FALSE(second.valid());
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  ::close(raw);
}

TEST(File, ReportsADirectoryKind) {
  TempDir dir;
  // kReadShared also opens a folder, and kind reports it as one.
  auto folder = open_file(dir.path(), OpenMode::kReadShared);
  ASSERT_THAT(folder, Succeeded());
  EXPECT_EQ(folder->kind().value(), EntryKind::kDirectory);
}

}  // namespace
}  // namespace tarnwhistle::platform
