// The flush workers: every handed file is flushed and closed before finish returns, and the
// failure reported is the one of the earliest entry, whichever worker saw it first.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "safe_zip/flush_queue.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedStartingWith;
using testing::Succeeded;

// A handle whose flush fails with EINVAL: fsync on a pipe.
platform::File pipe_end() {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  return platform::File(ends[0]);
}

// A handle whose flush fails with EBADF: a descriptor number far above any open one, so no
// later open can take it.
platform::File unopened_descriptor() { return platform::File(1'000'000); }

TEST(FlushQueue, FlushesEveryFileAndSucceeds) {
  testing::TempDir dir;
  FlushQueue queue(3, 2);
  for (std::size_t i = 0; i < 20; ++i) {
    const std::string path = (dir / std::to_string(i)).string();
    testing::write_file(path, "bytes");
    queue.push(i, platform::File(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  }
  EXPECT_THAT(queue.finish(), Succeeded());
  EXPECT_FALSE(queue.failed());
}

TEST(FlushQueue, ReportsTheFailureOfTheEarliestEntry) {
  FlushQueue queue(4, 4);
  queue.push(5, pipe_end());
  queue.push(2, unopened_descriptor());
  queue.push(7, pipe_end());
  EXPECT_THAT(queue.finish(), FailedStartingWith("Filesystem refused: Bad file descriptor"));
  EXPECT_TRUE(queue.failed());
}

TEST(FlushQueue, WithoutWorkersFlushesInTheCallersThread) {
  FlushQueue queue(0, 1);
  queue.push(1, pipe_end());
  EXPECT_TRUE(queue.failed());
  EXPECT_THAT(queue.finish(), FailedStartingWith("Filesystem refused: Invalid argument"));
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
