// Command names as the web view hands them over (the JSON text of a string): read whole, and
// admitted only when they are exactly one of the page's commands.
#include "shell/command_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace tarnwhistle::shell {
namespace {

using namespace std::string_literals;
using testing::FailedWith;
using testing::Succeeded;

TEST(CommandName, IsReadWholeAndAdmittedOnlyWhenExact) {
  const CommandAuthority authority = build_command_authority();
  const Caller main_local{"main", "main", true};
  struct Case {
    std::string json;
    std::string text;  // what the name reads as
    bool exact;
    std::string refusal;  // empty: admitted
  };
  const Case cases[] = {
      {R"("get_launcher_snapshot")", "get_launcher_snapshot", true, ""},
      {R"("refresh_news")", "refresh_news", true, ""},
      {R"("get_launcher_snapshot\u0000x")", "get_launcher_snapshot\0x"s, true,
       "Command get_launcher_snapshot\0x not allowed by ACL"s},
      {R"("get_launcher_snapshot\u0000")", "get_launcher_snapshot\0"s, true,
       "Command get_launcher_snapshot\0 not allowed by ACL"s},
      {R"("refresh_news\u0000evil")", "refresh_news\0evil"s, true,
       "Command refresh_news\0evil not allowed by ACL"s},
      {R"("\u0000refresh_news")", "\0refresh_news"s, true,
       "Command \0refresh_news not allowed by ACL"s},
      // Escapes that spell a command exactly are that command.
      {R"("refresh\u005fnews")", "refresh_news", true, ""},
      {R"("get_launcher_snapshot\ud800")", R"(get_launcher_snapshot\ud800)", false,
       R"(Command get_launcher_snapshot\ud800 not allowed by ACL)"},
      {R"("\udc00get_launcher_snapshot")", R"(\udc00get_launcher_snapshot)", false,
       R"(Command \udc00get_launcher_snapshot not allowed by ACL)"},
      {R"("refresh_news\udbff\u0041")", R"(refresh_news\udbff\u0041)", false,
       R"(Command refresh_news\udbff\u0041 not allowed by ACL)"},
      {R"("get_launcher_snapshot\ud83d\ude00")", "get_launcher_snapshot\U0001F600", true,
       "Command get_launcher_snapshot\U0001F600 not allowed by ACL"},
      {R"("Refresh_news")", "Refresh_news", true, "Command Refresh_news not allowed by ACL"},
      // Not the JSON of one string at all.
      {"", "", false, "Command  not allowed by ACL"},
      {R"("refresh_news)", R"("refresh_news)", false, R"(Command "refresh_news not allowed by ACL)"},
      {R"("refresh_news" "x")", R"(refresh_news" "x)", false,
       R"(Command refresh_news" "x not allowed by ACL)"},
      {"\"refresh_news\xff\"", "refresh_news\xEF\xBF\xBD", false,
       "Command refresh_news\xEF\xBF\xBD not allowed by ACL"},
  };
  for (const auto& c : cases) {
    const CommandName name = read_command_name(c.json);
    EXPECT_EQ(name.text, c.text) << c.json;
    EXPECT_EQ(name.exact, c.exact) << c.json;
    if (c.refusal.empty()) {
      EXPECT_THAT(admit_command(authority, name, main_local), Succeeded()) << c.json;
    } else {
      EXPECT_THAT(admit_command(authority, name, main_local), FailedWith(c.refusal)) << c.json;
    }
  }
  // An exact page command still needs the window and the origin.
  EXPECT_THAT(admit_command(authority, read_command_name(R"("refresh_news")"),
                            {"main", "main", false}),
              FailedWith("Command refresh_news not allowed by ACL"));
}

}  // namespace
}  // namespace tarnwhistle::shell
