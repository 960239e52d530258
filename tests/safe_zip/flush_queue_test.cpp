// The batched flush of finished files: every handed file is written, checked and closed before
// finish returns, no more than the allowed files stay open meanwhile, and the failure reported is
// the one of the earliest entry, then the file-system flush's own.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "safe_fs/safe_fs.h"
#include "safe_zip/flush_queue.h"
#include "support/open_descriptors.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedStartingWith;
using testing::Succeeded;

// A handle whose wait for written bytes fails with ESPIPE: a pipe has no file range to write.
platform::File pipe_end() {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  return platform::File(ends[0]);
}

// A handle whose every call fails with EBADF: a descriptor number far above any open one, so no
// later open can take it.
platform::File unopened_descriptor() { return platform::File(1'000'000); }

platform::File new_file(const std::filesystem::path& path, std::string_view bytes) {
  platform::File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  EXPECT_TRUE(file.valid());
  EXPECT_THAT(file.write_all(bytes), Succeeded());
  return file;
}

TEST(FlushQueue, WritesEveryFileWithFewHandlesOpenAndSucceeds) {
  testing::TempDir dir;
  const platform::File folder = cant_fail(safe_fs::open_directory(dir.path()));
  constexpr std::size_t kMaxOpen = 3;
  const std::size_t before = testing::open_descriptor_count();
  FlushQueue queue(kMaxOpen, folder);
  for (std::size_t i = 0; i < 40; ++i) {
    queue.push(i, new_file(dir / std::to_string(i), "bytes of " + std::to_string(i)));
    EXPECT_LE(testing::open_descriptor_count(), before + kMaxOpen) << "after file " << i;
  }
  EXPECT_FALSE(queue.failed());
  EXPECT_THAT(queue.finish(true), Succeeded());
  EXPECT_EQ(testing::open_descriptor_count(), before);
  EXPECT_EQ(testing::read_file(dir / "39"), "bytes of 39");
}

TEST(FlushQueue, ReportsTheEarliestEntrysFailureThenTheFileSystemFlushs) {
  testing::TempDir dir;
  const platform::File folder = cant_fail(safe_fs::open_directory(dir.path()));
  // Its file-system flush fails with EBADF.
  const platform::File unopened = unopened_descriptor();
  struct Case {
    const char* name;
    bool files_fail;
    const platform::File* file_system;
    bool durable;
    const char* expected;  // nullptr: success
  };
  const Case cases[] = {
      {"the earliest file's failure", true, &folder, false, "Filesystem refused: Illegal seek"},
      {"a file's failure wins over the flush's", true, &unopened, true,
       "Filesystem refused: Illegal seek"},
      {"the flush's own failure", false, &unopened, true,
       "Filesystem refused: Bad file descriptor"},
      {"the flush's failure when nothing must be durable", false, &unopened, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlushQueue queue(8, *c.file_system);
    queue.push(1, new_file(dir / (std::string(c.name) + "-1"), "one"));
    if (c.files_fail) {
      queue.push(5, unopened_descriptor());
      queue.push(2, pipe_end());
      queue.push(7, unopened_descriptor());
    }
    const Status finished = queue.finish(c.durable);
    if (c.expected == nullptr) {
      EXPECT_THAT(finished, Succeeded());
    } else {
      EXPECT_THAT(finished, FailedStartingWith(c.expected));
    }
    EXPECT_EQ(queue.failed(), c.files_fail);
  }
}

TEST(FlushQueue, AFailureInAFullBatchStopsTheOwnerEarly) {
  testing::TempDir dir;
  const platform::File folder = cant_fail(safe_fs::open_directory(dir.path()));
  FlushQueue queue(2, folder);
  queue.push(0, new_file(dir / "0", "zero"));
  EXPECT_FALSE(queue.failed());
  queue.push(1, pipe_end());
  EXPECT_TRUE(queue.failed());
  EXPECT_THAT(queue.finish(false), FailedStartingWith("Filesystem refused: Illegal seek"));
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
