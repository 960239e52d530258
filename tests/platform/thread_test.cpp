// Threads at background priority: only the calling thread and the threads it starts afterwards
// step back; the rest of the process keeps its priority.
#include "platform/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

namespace tarnwhistle::platform {
namespace {

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(BackgroundThread, StepsBackWithTheThreadsItStartsAndLeavesTheRestAlone) {
  const int before = own_nice();
  int lowered = before;
  int started_after = before;
  std::thread background([&] {
    lower_current_thread_priority();
    lowered = own_nice();
    std::thread([&] { started_after = own_nice(); }).join();
  });
  background.join();
  EXPECT_EQ(lowered, std::min(before + 10, 19));
  EXPECT_EQ(started_after, lowered);
  EXPECT_EQ(own_nice(), before) << "the calling thread of the test is untouched";
}

}  // namespace
}  // namespace tarnwhistle::platform
