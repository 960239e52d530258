// The writers that replace a file through the reader-waiting retry, on a disk that refuses the
// folder flush after the rename (EIO, as a failing disk answers fsync). The failure is reported at
// once with its own error: it is no reader's hold, and the rename has already put the new file in
// place, so a new try could only fail for the source it no longer finds.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_step.h"
#include "news/cache.h"
#include "news/runtime.h"
#include "records/encode_json.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update_core/records.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::FailingStep;
using testing::ManualClock;
using testing::read_file;
using testing::Succeeded;
using testing::TempDir;

// One writer: writes the `n`th version of its file on `clock` and says what that version's
// bytes are.
struct Writer {
  std::string name;
  fs::path file;  // relative to the scratch folder
  std::function<Status(const fs::path& dir, int n, const Clock& clock)> write;
  std::function<std::string(int n)> bytes;
  std::string flush_refused;  // the writer's text for the failed flush
};

update::Pointer pointer(int n) { return {1, std::string(64, 'a'), "/v" + std::to_string(n)}; }

news::Cache cache(int n) {
  return {1, "https://dist.tarnwhistle.test/news/desktop/news.json",
          1'700'000'000U + static_cast<std::uint64_t>(n), {}};
}

news::Runtime news_runtime(const fs::path& dir, const Clock& clock) {
  news::Runtime runtime;
  runtime.feed_url = cache(0).feedUrl;
  runtime.directory = dir / "news";
  runtime.clock = &clock;
  return runtime;
}

TEST(FailingDisk, AFolderFlushRefusedAfterTheRenameIsReportedAtOnce) {
  const std::vector<Writer> writers = {
      {"record writer", "bootstrap/active.json",
       [](const fs::path& dir, int n, const Clock& clock) {
         return update_core::write_json_atomic(dir / "bootstrap/active.json", pointer(n), clock);
       },
       [](int n) { return cant_fail(records::encode_json(pointer(n))); },
       "Session persistence refused: Input/output error (os error 5)"},
      {"news cache", "news/news-cache.json",
       [](const fs::path& dir, int n, const Clock& clock) {
         return news::persist_cache(news_runtime(dir, clock), cache(n));
       },
       [](int n) { return cant_fail(news::encode_cache(cache(n))); },
       "News atomic cache persistence refused: Input/output error (os error 5)"},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    fs::create_directories(dir / "bootstrap");
    ManualClock clock;
    ASSERT_THAT(w.write(dir.path(), 1, clock), Succeeded());
    {
      FailingStep disk("move.folder_flush");
      EXPECT_THAT(w.write(dir.path(), 2, clock), FailedWith(w.flush_refused));
      EXPECT_EQ(disk.passes(), 1u) << "the replace was tried once";
    }
    EXPECT_EQ(clock.sleeps(), 0u);
    // The rename was done: the new version has the name, and nothing else is left.
    EXPECT_EQ(read_file(dir.path() / w.file), w.bytes(2));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir.path() / w.file.parent_path())) {
      left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{w.file.filename()});
    // A disk that works again takes the next write.
    ASSERT_THAT(w.write(dir.path(), 3, clock), Succeeded());
    EXPECT_EQ(read_file(dir.path() / w.file), w.bytes(3));
  }
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
