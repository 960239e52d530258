#include "main/report_fatal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwhistle::main {
namespace {

TEST(ShouldShowErrorBox, OnlyWatchedProcessesAndUnshowableTextsGoWithoutABox) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool shown;
  };
  const std::string with_nul("bad\0text", 8);
  const Case cases[] = {
      {{"launcher"}, "refused", true},
      {{"launcher", "--launcher-helper", "check"}, "refused", false},
      {{"launcher", "--launcher-helper=check"}, "refused", true},
      {{"launcher", "--update-fixture-ui"}, "refused", false},
      {{"launcher", "--fixture-anything"}, "refused", false},
      {{"--launcher-helper"}, "program path counts too", false},
      {{"launcher"}, with_nul, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_show_error_box(c.args, c.message), c.shown)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tarnwhistle::main
