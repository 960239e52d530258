#include "main/launcher_args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace tarnwhistle::main {
namespace {

using testing::FailedWith;

struct RefusalCase {
  std::vector<std::string> args;
  std::string text;
};

TEST(ParseLauncherArgs, RefusesTheFirstBadArgumentWithItsText) {
  const RefusalCase cases[] = {
      {{"--launcher-token="}, "Duplicate or empty launcher argument"},
      {{"--launcher-token", "a", "--launcher-token=b"}, "Duplicate or empty launcher argument"},
      {{"--launcher-token=a", "--launcher-token", "b"}, "Duplicate or empty launcher argument"},
      {{"--launcher-helper"}, "Launcher argument value missing"},
      {{"--launcher-helper=check", "--bogus"}, "Launcher argument value missing"},
      {{"--update-fixture-ui"}, "Unknown launcher argument"},
      {{"--update-fixture-crash=1"}, "Unknown launcher argument"},
      {{"--update-fixture-crash"}, "Launcher argument value missing"},
      {{"--launcher-other", "x"}, "Unknown launcher argument"},
      {{"file.txt", "--launcher-helper=check"}, "Unknown launcher argument"},
      {{"--launcher-helper", ""}, "Duplicate or empty launcher argument"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(parse_launcher_args(c.args), FailedWith(c.text))
        << ::testing::PrintToString(c.args);
  }
}

TEST(ParseLauncherArgs, IgnoresEverythingWithoutLauncherOptions) {
  const std::vector<std::string> args = {"/tmp/some file", "--verbose", "-x"};
  const auto parsed = parse_launcher_args(args);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->empty());
}

TEST(ParseLauncherArgs, ReadsJoinedSeparateAndFlagForms) {
  const std::vector<std::string> args = {"--launcher-helper", "check", "--launcher-token=a=b",
                                         "--launcher-bootstrap-started=false"};
  const auto parsed = parse_launcher_args(args);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->at("--launcher-helper"), "check");
  EXPECT_EQ(parsed->at("--launcher-token"), "a=b");
  EXPECT_TRUE(bootstrap_started_flag(*parsed));

  const std::vector<std::string> flag_alone = {"--launcher-bootstrap-started"};
  EXPECT_EQ(parse_launcher_args(flag_alone)->at("--launcher-bootstrap-started"), "true");
}

TEST(ParseLauncherArgs, SeparateValueIsTakenWhateverItLooksLike) {
  // The helper operation then fails later as an unknown operation, not here.
  const std::vector<std::string> args = {"--launcher-helper", "--launcher-token=abc"};
  const auto parsed = parse_launcher_args(args);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->at("--launcher-helper"), "--launcher-token=abc");
  EXPECT_FALSE(parsed->contains("--launcher-token"));
}

}  // namespace
}  // namespace tarnwhistle::main
