// The replace retry waits out a reader's hold on the destination, and nothing else: every other
// failure is the result at once, with its own text (on a manual clock).
#include "safe_fs/replace_retry.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/manual_clock.h"
#include "support/result_matchers.h"

namespace tarnwhistle::safe_fs {
namespace {

using namespace std::chrono_literals;
using platform::ReplaceError;
using platform::ReplaceFailure;
using platform::ReplaceStatus;
using testing::FailedWith;
using testing::ManualClock;
using testing::Succeeded;

constexpr std::string_view kHeld =
    "Session persistence refused: Resource temporarily unavailable (os error 11)";
constexpr std::string_view kFlush = "Session persistence refused: Input/output error (os error 5)";

enum class Try { kReplaced, kHeld, kFailed };

// `held` tries that meet a reader's hold, then `then`.
std::vector<Try> held_then(std::size_t held, Try then) {
  std::vector<Try> tries(held, Try::kHeld);
  tries.push_back(then);
  return tries;
}

TEST(ReplaceWithRetry, RetriesOnlyAHeldDestination) {
  struct Case {
    std::string what;
    std::vector<Try> tries;  // one per attempt
    std::string result;      // empty: replaced
    std::size_t attempts;
  };
  const std::vector<Case> cases = {
      {"replaced at once", held_then(0, Try::kReplaced), "", 1},
      {"held, then let go", held_then(2, Try::kReplaced), "", 3},
      {"let go at the try at 2 s", held_then(100, Try::kReplaced), "", 101},
      {"still held at 2 s", held_then(101, Try::kReplaced), std::string(kHeld), 101},
      {"failed", held_then(0, Try::kFailed), std::string(kFlush), 1},
      {"held, then failed", held_then(1, Try::kFailed), std::string(kFlush), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    std::size_t attempts = 0;
    const Status result = replace_with_retry(clock, [&]() -> ReplaceStatus {
      const Try next = c.tries.at(attempts);
      ++attempts;
      switch (next) {
        case Try::kReplaced:
          return {};
        case Try::kHeld:
          return std::unexpected(
              ReplaceError{ReplaceFailure::kDestinationHeld, std::string(kHeld)});
        case Try::kFailed:
          return std::unexpected(ReplaceError{ReplaceFailure::kFailed, std::string(kFlush)});
      }
      return {};
    });
    if (c.result.empty()) {
      EXPECT_THAT(result, Succeeded());
    } else {
      EXPECT_THAT(result, FailedWith(c.result));
    }
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(clock.sleeps(), c.attempts - 1);
    EXPECT_EQ(clock.slept(), 20ms * static_cast<int>(c.attempts - 1));
  }
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
