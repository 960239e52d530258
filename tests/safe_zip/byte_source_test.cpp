// The file source's read-ahead window: whatever the order and size of the reads, it gives the
// bytes the file holds at each offset, short only at the end of the file.
#include <fcntl.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "safe_zip/byte_source.h"
#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedStartingWith;

// The source's answer for one read, as text; "" at the end of the file.
std::string read(const ByteSource& source, std::uint64_t offset, std::size_t size) {
  std::string buffer(size, '\0');
  const std::size_t count = cant_fail(source.read_at(offset, std::span(buffer)));
  buffer.resize(count);
  return buffer;
}

class FileSourceReads : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(dir_ / "archive", bytes_);
    source_ = std::make_unique<FileSource>(
        platform::File(::open((dir_ / "archive").c_str(), O_RDONLY | O_CLOEXEC)));
  }

  // What a read of the file itself gives: everything up to the end, nothing past it.
  std::string expected(std::uint64_t offset, std::size_t size) const {
    return offset >= bytes_.size() ? "" : bytes_.substr(offset, size);
  }

  testing::TempDir dir_;
  const std::string bytes_ = testing::random_bytes(200 * 1024 + 17, 9);
  std::unique_ptr<FileSource> source_;
};

TEST_F(FileSourceReads, EdgesOfTheWindowAndTheFile) {
  const std::uint64_t end = bytes_.size();
  struct Read {
    std::uint64_t offset;
    std::size_t size;
  };
  // In this order: each case also starts from the window the one before left.
  const Read reads[] = {
      {0, 30},                     // fills the window
      {30, 32},                    // inside it
      {65536 - 10, 10},            // its last bytes
      {65536 - 10, 20},            // across its end: refilled
      {10, 30},                    // before it: refilled
      {100, 16 * 1024},            // the largest read it serves
      {100, 16 * 1024 + 1},        // one more goes to the file
      {0, 0},                      // nothing asked
      {end - 5, 30},               // short at the end of the file
      {end - 5, 5},                // exactly to the end, from that short window
      {end, 30},                   // at the end
      {end + 4096, 30},            // past it
      {end - 64 * 1024, 64 * 1024},  // a large read at the end
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(::testing::Message() << "offset " << r.offset << " size " << r.size);
    EXPECT_EQ(read(*source_, r.offset, r.size), expected(r.offset, r.size));
  }
}

TEST_F(FileSourceReads, ManyReadsInAnyOrderGiveTheFilesBytes) {
  std::mt19937_64 generator(3);
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t offset = generator() % (bytes_.size() + 100);
    // Mostly small pieces, as the walk reads them, and now and then a block.
    const std::size_t size = i % 10 == 0 ? generator() % (80 * 1024) : generator() % 600;
    ASSERT_EQ(read(*source_, offset, size), expected(offset, size))
        << "offset " << offset << " size " << size;
  }
}

TEST(FileSource, AFailedReadIsReportedAndLeavesNoBytesBehind) {
  const FileSource source(platform::File(1'000'000));
  std::string buffer(30, '\0');
  EXPECT_THAT(source.read_at(0, std::span(buffer)), FailedStartingWith("Bad file descriptor"));
  EXPECT_THAT(source.read_at(0, std::span(buffer)), FailedStartingWith("Bad file descriptor"));
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
