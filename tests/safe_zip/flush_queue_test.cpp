// The flush of finished files on worker threads: every handed file is flushed once and closed
// before finish returns, no more than the allowed files stay open meanwhile, and the failure
// reported is the one of the earliest index, with or without workers.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/in_folder.h"
#include "safe_zip/flush_queue.h"
#include "support/open_descriptors.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedStartingWith;
using testing::Succeeded;

// A handle whose flush fails with EINVAL: a pipe cannot be flushed.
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

// Flushes for real and counts the flushes of each file.
class CountingFlush {
 public:
  [[nodiscard]] FlushHandle handle() {
    return [this](const platform::File& file) -> Status {
      TW_TRY(flush_to_disk(file));
      TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity, platform::identity_of(file));
      const std::lock_guard lock(mutex_);
      ++flushes_[identity.index];
      return {};
    };
  }
  [[nodiscard]] std::map<std::uint64_t, int> flushes() {
    const std::lock_guard lock(mutex_);
    return flushes_;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, int> flushes_;
};

std::uint64_t inode_of(const std::filesystem::path& path) {
  const platform::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return cant_fail(platform::identity_of(file)).index;
}

TEST(FlushQueue, FlushesEveryFileOnceWithFewHandlesOpen) {
  for (const std::size_t workers : {0, 3}) {
    SCOPED_TRACE(workers);
    testing::TempDir dir;
    constexpr std::size_t kMaxWaiting = 2;
    constexpr std::size_t kFiles = 40;
    CountingFlush counting;
    const std::size_t before = testing::open_descriptor_count();
    {
      FlushQueue queue(workers, kMaxWaiting, counting.handle());
      for (std::size_t i = 0; i < kFiles; ++i) {
        queue.push(i, new_file(dir / std::to_string(i), "bytes of " + std::to_string(i)));
        EXPECT_LE(testing::open_descriptor_count(), before + workers + kMaxWaiting)
            << "after file " << i;
      }
      EXPECT_THAT(queue.finish(), Succeeded());
      EXPECT_FALSE(queue.failed());
      // Every file was flushed once and closed by the time finish returned.
      const std::map<std::uint64_t, int> flushes = counting.flushes();
      EXPECT_EQ(flushes.size(), kFiles);
      for (std::size_t i = 0; i < kFiles; ++i) {
        const auto found = flushes.find(inode_of(dir / std::to_string(i)));
        ASSERT_NE(found, flushes.end()) << "file " << i << " was never flushed";
        EXPECT_EQ(found->second, 1) << "file " << i;
      }
      EXPECT_EQ(testing::open_descriptor_count(), before);
      // The queue takes more after finish.
      queue.push(kFiles, new_file(dir / "late", "late"));
      EXPECT_THAT(queue.finish(), Succeeded());
      EXPECT_EQ(counting.flushes().size(), kFiles + 1);
    }
    EXPECT_EQ(testing::read_file(dir / "39"), "bytes of 39");
  }
}

TEST(FlushQueue, ReportsTheEarliestIndexsFailure) {
  struct Case {
    const char* name;
    std::size_t workers;
    bool files_fail;
    const char* expected;  // nullptr: success
  };
  const Case cases[] = {
      {"in the owner's thread", 0, true, "Filesystem refused: Invalid argument"},
      {"on workers", 4, true, "Filesystem refused: Invalid argument"},
      {"no failure, on workers", 4, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    FlushQueue queue(c.workers, 8, flush_to_disk);
    queue.push(1, new_file(dir / "1", "one"));
    if (c.files_fail) {
      queue.push(5, unopened_descriptor());
      queue.push(2, pipe_end());
      queue.push(7, unopened_descriptor());
    }
    queue.push(9, new_file(dir / "9", "nine"));
    const Status finished = queue.finish();
    if (c.expected == nullptr) {
      EXPECT_THAT(finished, Succeeded());
    } else {
      EXPECT_THAT(finished, FailedStartingWith(c.expected));
    }
    EXPECT_EQ(queue.failed(), c.files_fail);
  }
}

TEST(FlushQueue, AFailureInTheOwnersThreadStopsTheOwnerAtOnce) {
  testing::TempDir dir;
  FlushQueue queue(0, 2, flush_to_disk);
  queue.push(0, new_file(dir / "0", "zero"));
  EXPECT_FALSE(queue.failed());
  queue.push(1, pipe_end());
  EXPECT_TRUE(queue.failed());
  EXPECT_THAT(queue.finish(), FailedStartingWith("Filesystem refused: Invalid argument"));
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
