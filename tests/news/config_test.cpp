// The strict reader of the news configuration text.
#include "news/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/result_matchers.h"

namespace tarnwhistle::news {
namespace {

using testing::FailedStartingWith;
using testing::FailedWith;
using testing::Succeeded;

// Three spellings must give equal records: an object with its two keys in either order, and a
// two-element array holding the feed URL first and the origins second. Spaces, tabs and CRLF are
// allowed around the value.
TEST(NewsConfigText, ObjectAndArrayFormsReadTheSameRecord) {
  const NewsConfig expected{"https://a.test/news/x/news.json",
                            {"https://a.test", "https://b.test"}};
  EXPECT_EQ(parse_config_text(R"({"feed_url":"https://a.test/news/x/news.json",)"
                              R"("origins":["https://a.test","https://b.test"]})"),
            expected);
  EXPECT_EQ(parse_config_text(R"({"origins":["https://a.test","https://b.test"],)"
                              R"("feed_url":"https://a.test/news/x/news.json"})"),
            expected);
  EXPECT_EQ(parse_config_text(" [\"https://a.test/news/x/news.json\",\r\n"
                              "\t[\"https://a.test\", \"https://b.test\"]] \n"),
            expected);
  // The reader keeps an empty list: counting origins is the production rules' job.
  EXPECT_THAT(parse_config_text(R"({"feed_url":"x","origins":[]})"), Succeeded());
}

// Each case must fail with exactly this refusal text. Size and BOM problems share one message that
// carries no position, while JSON errors name a line and column.
TEST(NewsConfigText, RefusesWhatIsNotExactlyTheRecord) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // The empty text gets the size/BOM message rather than a JSON error. 1'048'577 spaces is one
  // byte past 1'048'576, so the size check decides before the text is read as JSON.
  const std::vector<Case> cases = {
      {"", "JSON size/BOM refused"},
      {"\xEF\xBB\xBF{\"feed_url\":\"x\",\"origins\":[]}", "JSON size/BOM refused"},
      {std::string(1'048'577, ' '), "JSON size/BOM refused"},
      {R"({"feed_url":"x","origins":[],"extra":1})",
       "Strict JSON refused: unknown field `extra`, expected `feed_url` or `origins` at line 1 "
       "column 37"},
      {R"({"feed_url":"x","feed_url":"y","origins":[]})",
       "Strict JSON refused: duplicate field `feed_url` at line 1 column 27"},
      {R"({"origins":[]})", "Strict JSON refused: missing field `feed_url` at line 1 column 14"},
      {R"({"feed_url":"x","origins":[]} x)",
       "Strict JSON refused: trailing characters at line 1 column 31"},
      {R"({"feed_url":1,"origins":[]})",
       "Strict JSON refused: invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"({"feed_url":"x","origins":"https://a.test"})",
       "Strict JSON refused: invalid type: string \"https://a.test\", expected a sequence at line "
       "1 column 43"},
      {R"(["x"])",
       "Strict JSON refused: invalid length 1, expected struct NewsConfig with 2 elements at line "
       "1 column 5"},
      {R"("x")",
       "Strict JSON refused: invalid type: string \"x\", expected struct NewsConfig at line 1 "
       "column 3"},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters go into the trace, so the megabyte of spaces is not printed
    // when a case fails.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_THAT(parse_config_text(c.text), FailedWith(c.refusal));
  }
}

}  // namespace
}  // namespace tarnwhistle::news
