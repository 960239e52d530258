// The batched flush of finished files: every handed file is written, checked and closed before
// finish returns, no more than the allowed files stay open meanwhile, and the failure reported is
// the one of the earliest entry, then the file-system flush's own; batches are flushed together
// or file by file as the system's unwritten data says, and either way every file is flushed.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/in_folder.h"
#include "safe_fs/safe_fs.h"
#include "safe_zip/flush_queue.h"
#include "support/open_descriptors.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedStartingWith;
using testing::Succeeded;

// A handle whose wait for written bytes fails with ESPIPE (a pipe has no file range to write)
// and whose own flush fails with EINVAL (a pipe cannot be flushed).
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

std::uint64_t inode_of(const std::filesystem::path& path) {
  const platform::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return cant_fail(platform::identity_of(file)).index;
}

// The system's calls with the unwritten-data figure set by the test, and every flush of a file
// on its own done for real and counted by inode.
class FakeSystem {
 public:
  // A figure far above any batch's threshold: others hold a disk's worth of unwritten data.
  static constexpr std::uint64_t kBusy = std::uint64_t{1} << 40;

  explicit FakeSystem(Result<std::uint64_t> unwritten) : unwritten_(std::move(unwritten)) {}

  [[nodiscard]] FlushCalls calls() {
    return {.flush_file =
                [this](const platform::File& file) -> Status {
                  TW_TRY(file.sync());
                  TW_ASSIGN_OR_RETURN(const platform::FileIdentity identity,
                                      platform::identity_of(file));
                  const std::lock_guard lock(mutex_);
                  ++flushes_[identity.index];
                  return {};
                },
            .unwritten_data_bytes = [this] { return unwritten_; }};
  }
  // Flushes of a file on its own, by inode.
  [[nodiscard]] std::map<std::uint64_t, int> flushes() {
    const std::lock_guard lock(mutex_);
    return flushes_;
  }

 private:
  Result<std::uint64_t> unwritten_;
  std::mutex mutex_;
  std::map<std::uint64_t, int> flushes_;
};

// A new folder to write files in, its handle for the file-system flush, and the system's calls
// with the figure given.
struct Scene {
  explicit Scene(Result<std::uint64_t> unwritten)
      : folder(cant_fail(safe_fs::open_directory(dir.path()))), system(std::move(unwritten)) {}
  explicit Scene(bool busy) : Scene(Result<std::uint64_t>(busy ? FakeSystem::kBusy : 0)) {}

  testing::TempDir dir;
  platform::File folder;
  FakeSystem system;
};

const char* way_name(bool busy) { return busy ? "flushed file by file" : "flushed together"; }

// Batches of three files of 4 KiB, whose own unwritten bytes are 12 KiB.
constexpr std::size_t kBatch = 3;
constexpr std::uint64_t kOwnBytes = kBatch * 4096;
constexpr std::uint64_t kBatchThreshold = kBatch * kOthersBytesPerFile;

TEST(FlushQueue, WritesEveryFileWithFewHandlesOpenAndSucceedsEitherWay) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(way_name(busy));
    Scene scene(busy);
    constexpr std::size_t kFiles = 40;
    const std::size_t before = testing::open_descriptor_count();
    FlushQueue queue(kBatch, scene.folder, scene.system.calls());
    for (std::size_t i = 0; i < kFiles; ++i) {
      queue.push(i, new_file(scene.dir / std::to_string(i), std::string(4096, 'a')), 4096);
      EXPECT_LE(testing::open_descriptor_count(), before + kBatch) << "after file " << i;
    }
    EXPECT_FALSE(queue.failed());
    EXPECT_THAT(queue.finish(true), Succeeded());
    EXPECT_EQ(testing::open_descriptor_count(), before);
    EXPECT_EQ(testing::read_file(scene.dir / "39"), std::string(4096, 'a'));
    // File by file, every file was flushed through its own handle, once, before finish returned.
    const std::map<std::uint64_t, int> flushes = scene.system.flushes();
    EXPECT_EQ(flushes.size(), busy ? kFiles : 0);
    for (std::size_t i = 0; busy && i < kFiles; ++i) {
      const auto found = flushes.find(inode_of(scene.dir / std::to_string(i)));
      ASSERT_NE(found, flushes.end()) << "file " << i << " was never flushed";
      EXPECT_EQ(found->second, 1) << "file " << i;
    }
  }
}

// The figure picks the way for each batch: file by file only when others' unwritten data, the
// batch's own taken off, exceeds the threshold; a figure that cannot be read picks the shared
// flush.
TEST(FlushQueue, FlushesFileByFileOnlyWhenOthersUnwrittenDataExceedsTheThreshold) {
  struct Case {
    const char* name;
    Result<std::uint64_t> unwritten;
    bool file_by_file;
  };
  const Case cases[] = {
      {"nothing unwritten", 0, false},
      {"only the batch's own", kOwnBytes, false},
      {"others' at the threshold", kOwnBytes + kBatchThreshold, false},
      {"others' just past it", kOwnBytes + kBatchThreshold + 1, true},
      {"past it without counting the batch's own", kBatchThreshold + 1, false},
      {"a disk's worth", FakeSystem::kBusy, true},
      {"no figure", fail("unreadable"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.unwritten);
    FlushQueue queue(kBatch, scene.folder, scene.system.calls());
    for (std::size_t i = 0; i < kBatch; ++i) {
      queue.push(i, new_file(scene.dir / std::to_string(i), "small"), 4096);
    }
    EXPECT_EQ(scene.system.flushes().size(), c.file_by_file ? kBatch : 0);
    EXPECT_THAT(queue.finish(true), Succeeded());
  }
}

TEST(FlushQueue, ReportsTheEarliestEntrysFailureThenTheFileSystemFlushs) {
  testing::TempDir dir;
  const platform::File folder = cant_fail(safe_fs::open_directory(dir.path()));
  // Its file-system flush fails with EBADF.
  const platform::File unopened = unopened_descriptor();
  struct Case {
    const char* name;
    bool files_fail;
    bool busy;
    const platform::File* file_system;
    bool durable;
    const char* expected;  // nullptr: success
  };
  const Case cases[] = {
      {"the earliest file's failure", true, false, &folder, false,
       "Filesystem refused: Illegal seek"},
      {"the earliest file's failure, file by file", true, true, &folder, false,
       "Filesystem refused: Invalid argument"},
      {"a file's failure wins over the flush's", true, false, &unopened, true,
       "Filesystem refused: Illegal seek"},
      {"the flush's own failure", false, false, &unopened, true,
       "Filesystem refused: Bad file descriptor"},
      {"no file-system flush, file by file", false, true, &unopened, true, nullptr},
      {"the flush's failure when nothing must be durable", false, false, &unopened, false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system(c.busy ? FakeSystem::kBusy : 0);
    FlushQueue queue(8, *c.file_system, system.calls());
    queue.push(1, new_file(dir / (std::string(c.name) + "-1"), "one"), 3);
    if (c.files_fail) {
      queue.push(5, unopened_descriptor(), 0);
      queue.push(2, pipe_end(), 0);
      queue.push(7, unopened_descriptor(), 0);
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
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(way_name(busy));
    Scene scene(busy);
    FlushQueue queue(2, scene.folder, scene.system.calls());
    queue.push(0, new_file(scene.dir / "0", "zero"), 4);
    EXPECT_FALSE(queue.failed());
    queue.push(1, pipe_end(), 0);
    EXPECT_TRUE(queue.failed());
    EXPECT_THAT(queue.finish(false),
                FailedStartingWith(busy ? "Filesystem refused: Invalid argument"
                                        : "Filesystem refused: Illegal seek"));
  }
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
