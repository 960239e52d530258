// The client command line: quoting that the Windows splitting rules undo exactly, and the limits.
#include "launch/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "support/result_matchers.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// The documented Windows rules for splitting a command line into arguments (those after the
// program name): backslashes are literal unless they precede a quote, where 2n of them give n
// and 2n+1 give n and a literal quote; quotes toggle quoting; a doubled quote inside quotes is
// one literal quote; blanks and tabs outside quotes separate.
std::vector<std::u16string> split_windows(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
      ++i;
    }
    if (i >= line.size()) {
      return arguments;
    }
    std::u16string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      if (line[i] == u'\\') {
        std::size_t run = 0;
        while (i + run < line.size() && line[i + run] == u'\\') {
          ++run;
        }
        if (i + run < line.size() && line[i + run] == u'"') {
          argument.append(run / 2, u'\\');
          if (run % 2 == 1) {
            argument.push_back(u'"');
            i += run + 1;
          } else {
            i += run;
          }
        } else {
          argument.append(run, u'\\');
          i += run;
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    arguments.push_back(std::move(argument));
  }
}

TEST(QuoteArgTest, FollowsTheBackslashRules) {
  const struct {
    std::u16string_view text;
    std::u16string_view quoted;
  } cases[] = {
      {u"", u"\"\""},
      {u"--", u"\"--\""},
      {u"a b", u"\"a b\""},
      {u"C:\\Games\\Tarnwhistle.exe", u"\"C:\\Games\\Tarnwhistle.exe\""},
      {u"ends\\", u"\"ends\\\\\""},
      {u"ends\\\\", u"\"ends\\\\\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"\\\\server\\share", u"\"\\\\server\\share\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_arg(c.text), c.quoted);
  }
}

TEST(QuoteArgTest, WindowsSplittingGivesEveryTextBack) {
  std::vector<std::u16string> texts = {u"",          u"\\",   u"\"",   u"\\\"",
                                       u"a\\\\\"\\", u" \t ", u"\"\"", u"x\\ y\\\\ \"z\"\\"};
  std::mt19937 random(20240611);
  const char16_t alphabet[] = {u'a', u'\\', u'"', u' ', u'\t', u'\u00e9'};
  for (int i = 0; i < 2000; ++i) {
    std::u16string text;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      text.push_back(alphabet[random() % std::size(alphabet)]);
    }
    texts.push_back(text);
  }
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    const std::u16string line = quote_arg(texts[i]) + u" " + quote_arg(texts[i + 1]);
    EXPECT_THAT(split_windows(line), ::testing::ElementsAre(texts[i], texts[i + 1]));
  }
}

TEST(ToWideArgTest, ConvertsUtf8AndAppendsTheTerminator) {
  EXPECT_EQ(to_wide_arg("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xae"),
            std::u16string(u"a\u00e9\u20ac\U0001F3AE") + u'\0');
  EXPECT_EQ(to_wide_arg(""), std::u16string(1, u'\0'));
}

TEST(ToWideArgTest, RefusesNulAndMalformedText) {
  EXPECT_THAT(to_wide_arg(std::string_view("a\0b", 3)), FailedWith("Process argument NUL refused"));
  EXPECT_THAT(to_wide_arg("\xff"), FailedWith("Process argument UTF-8 refused"));
  EXPECT_THAT(to_wide_arg("\xed\xa0\x80"), FailedWith("Process argument UTF-8 refused"));
}

TEST(ClientCommandLineTest, QuotesEachArgumentWithOneBlankBetween) {
  const auto line = client_command_line(
      client_arguments("/games/versions/v/payload/Tarnwhistle.exe", "/games/client-ack.json",
                       "0123456789abcdef0123456789abcdef"));
  ASSERT_THAT(line, Succeeded());
  EXPECT_EQ(*line, std::u16string(u"\"/games/versions/v/payload/Tarnwhistle.exe\" \"--\" "
                                  u"\"--launcher-session=/games/client-ack.json\" "
                                  u"\"--launcher-challenge=0123456789abcdef0123456789abcdef\"") +
                       u'\0');
}

TEST(ClientCommandLineTest, LineMustStayBelowTheLimit) {
  // Fixed part: four pairs of quotes, three blanks, "--", both prefixes and the challenge.
  const std::string challenge(32, 'a');
  const std::size_t fixed = 8 + 3 + 2 + std::string_view("--launcher-session=").size() +
                            std::string_view("--launcher-challenge=").size() + challenge.size();
  const auto line_of = [&](std::size_t executable_length) {
    return client_command_line(
        client_arguments(std::string(executable_length, 'x'), "", challenge));
  };
  const std::size_t longest = kCommandLineLimit - 1 - fixed;
  const auto longest_line = line_of(longest);
  ASSERT_THAT(longest_line, Succeeded());
  EXPECT_EQ(longest_line->size(), kCommandLineLimit);  // 32766 units and the NUL
  EXPECT_THAT(line_of(longest + 1), FailedWith("Client arguments too long"));
}

TEST(ClientCommandLineTest, NulInAnyArgumentIsRefused) {
  EXPECT_THAT(client_command_line({"exe", std::string("a\0b", 3)}),
              FailedWith("Process argument NUL refused"));
}

}  // namespace
}  // namespace tarnwhistle::launch
