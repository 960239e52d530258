// Ending the process at once: the exit code given, the C streams' buffered text written out, and
// no teardown (atexit handlers, static destructors) run while another thread is still at work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/process_end.h"

namespace tarnwhistle::platform {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ProcessEnd, EndsWithTheCodeAfterFlushingAndRunsNoTeardown) {
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("teardown ran\n", stderr); });
        // A job still at work, as a detached worker is when the application exits.
        std::thread([] {
          for (;;) pause();
        }).detach();
        static char buffer[256];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        std::fputs("buffered words\n", stderr);
        end_process(7);
      },
      ::testing::ExitedWithCode(7), AllOf(HasSubstr("buffered words"), Not(HasSubstr("teardown"))));
}

}  // namespace
}  // namespace tarnwhistle::platform
