// Reading a record another process may be replacing: sizes, kinds, links, and the bounded retry
// while a writer holds the file, on a clock that only moves when the code sleeps.
#include "update/shared_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "safe_fs/safe_fs.h"
#include "update/private_entry.h"
#include "support/manual_clock.h"
#include "support/open_entry.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

TEST(ReadSharedFileTest, SizesKindsAndLinks) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<std::string> error;  // none: the bytes are read back
  };
  const std::vector<Case> cases = {
      {"one byte", [](const fs::path& p) { testing::write_file(p, "x"); }, std::nullopt},
      {"exactly the maximum",
       [](const fs::path& p) { testing::write_file(p, std::string(4096, 'x')); }, std::nullopt},
      {"one byte over",
       [](const fs::path& p) { testing::write_file(p, std::string(4097, 'x')); },
       "Launcher snapshot size refused"},
      {"empty", [](const fs::path& p) { testing::write_file(p, ""); },
       "Launcher snapshot size refused"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "Launcher snapshot size refused"},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "Launcher snapshot size refused"},
      {"missing", [](const fs::path&) {},
       "Launcher report unavailable: No such file or directory (os error 2)"},
      {"a link to a good file",
       [](const fs::path& p) {
         testing::write_file(p.string() + ".real", "x");
         fs::create_symlink(p.string() + ".real", p);
       },
       "Link/reparse path refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir temp;
    const fs::path path = temp / "launcher-session.json";
    c.make(path);
    testing::ManualClock clock;
    const Result<std::string> read = read_shared_file(path, 4096, clock);
    if (c.error) {
      EXPECT_THAT(read, FailedWith(*c.error));
    } else {
      ASSERT_THAT(read, Succeeded());
      EXPECT_EQ(*read, testing::read_file(path));
    }
    EXPECT_EQ(clock.sleeps(), 0u) << "only a writer's hold is retried";
  }
}

TEST(ReadSharedFileTest, AWritersHoldIsRetriedEveryTwentyMillisecondsForTwoSeconds) {
  const testing::TempDir temp;
  const fs::path path = temp / "transaction.json";
  testing::write_file(path, "{}");
  {
    SCOPED_TRACE("released while waiting");
    std::optional<platform::File> hold = *safe_fs::open_lock_file(path);
    testing::ManualClock clock;
    clock.on_sleep([&](std::size_t sleeps) {
      if (sleeps == 5) hold.reset();
    });
    EXPECT_THAT(read_shared_file(path, 16384, clock), ::testing::Optional(std::string("{}")));
    EXPECT_EQ(clock.sleeps(), 5u);
    EXPECT_EQ(clock.slept(), std::chrono::milliseconds(100));
  }
  {
    SCOPED_TRACE("held throughout");
    const platform::File hold = *safe_fs::open_lock_file(path);
    testing::ManualClock clock;
    EXPECT_THAT(read_shared_file(path, 16384, clock),
                FailedWith("Launcher report unavailable: Resource temporarily unavailable (os "
                           "error 11)"));
    EXPECT_EQ(clock.slept(), std::chrono::seconds(2));
    EXPECT_EQ(clock.sleeps(), 100u);
  }
}

// The path is judged before it is opened, and a writer replaces a record by a rename while a
// reader waits out its hold: the file opened after that wait is judged again, on its own
// descriptor. One that another user owns or that group or others may write, moved to the path in
// that window (even in a folder of the user's alone), is refused and never read.
TEST(ReadSharedFileTest, AFileSwappedInAfterThePathWasJudgedIsJudgedAsOpened) {
  for (const testing::Opening how : testing::kOpenings) {
    SCOPED_TRACE(testing::opening_name(how));
    if (how == testing::Opening::kOtherOwner && ::geteuid() != 0) {
      continue;  // only root can give a file away
    }
    const testing::TempDir temp;
    const fs::path path = temp / "report.json";
    testing::write_file(path, R"({"ok":false})");
    const fs::path forged = temp / "forged.json";
    testing::write_file(forged, R"({"ok":true})");
    testing::open_up(forged, how);
    std::optional<platform::File> writer = *safe_fs::open_lock_file(path);
    testing::ManualClock clock;
    clock.on_sleep([&](std::size_t sleeps) {
      if (sleeps == 1) {
        fs::rename(forged, path);
        writer.reset();
      }
    });
    EXPECT_THAT(read_shared_file(path, 4096, clock), FailedWith(std::string(kBootstrapEntryShared)));
    EXPECT_EQ(clock.sleeps(), 1u);
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
