// The strict article and feed reader and the compact article writer.
#include "news/article.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/article_fixture.h"
#include "records/json_object_writer.h"
#include "records/read_json.h"
#include "support/result_matchers.h"

namespace tarnwhistle::news {
namespace {

using tarnwhistle::testing::FailedWith;
using tarnwhistle::testing::Succeeded;
using testing::make_article;

// One article in object form with every field and an explicitly null image. It serves both as the
// expected object form and as the element placed inside feeds and lists.
constexpr const char* kObject =
    R"({"id":"a","title":"T","publishedAt":"2024-05-01","summary":"S","category":"C",)"
    R"("bodyHtml":"<p>B</p>","image":null})";

// The articles text is pasted in raw, so a malformed element can sit inside an otherwise
// well-formed format-1 feed.
std::string feed_with(const std::string& articles) {
  return R"({"format":1,"articles":[)" + articles + "]}";
}

// Writes the articles as the only member of a fresh object and closes it. The check inside does
// not stop the function, so a failed write still returns whatever text was produced.
std::string written(const std::vector<Article>& articles) {
  std::string out;
  records::JsonObjectWriter writer(out);
  EXPECT_THAT(write_articles(writer, articles), Succeeded());
  writer.close();
  return out;
}

TEST(ReadFeed, ReadsObjectAndArrayFormsOfArticlesAndFeed) {
  const Article expected{"a", "T", "2024-05-01", "S", "C", "<p>B</p>", std::nullopt};
  const std::string array_form = R"(["a","T","2024-05-01","S","C","<p>B</p>",null])";
  // Four spellings give the same article: the object form in a feed, the array form in a feed, the
  // whole feed as an array [format, articles], and the object form with the feed's keys reversed
  // and whitespace, including CRLF, around it.
  for (const std::string& text :
       {feed_with(kObject), feed_with(array_form), "[1,[" + array_form + "]]",
        " {\"articles\":[" + std::string(kObject) + "],\n\"format\":1}\r\n"}) {
    SCOPED_TRACE(text);
    const Result<Feed> feed = parse_feed(text);
    ASSERT_THAT(feed, Succeeded());
    EXPECT_EQ(feed->format, 1u);
    ASSERT_EQ(feed->articles.size(), 1u);
    EXPECT_EQ(feed->articles[0], expected);
  }
  const Result<Feed> with_image =
      parse_feed(feed_with(R"(["a","T","2024-05-01","S","C","B","https://d.test/i.png"])"));
  ASSERT_THAT(with_image, Succeeded());
  EXPECT_EQ(with_image->articles[0].image, "https://d.test/i.png");
  // Escapes are resolved into UTF-8.
  const Result<Feed> escaped =
      parse_feed(feed_with(R"(["a","\u00e9\"\\\/\n","2024-05-01","","","\ud83d\ude00",null])"));
  ASSERT_THAT(escaped, Succeeded());
  EXPECT_EQ(escaped->articles[0].title, "é\"\\/\n");
  EXPECT_EQ(escaped->articles[0].bodyHtml, "\xF0\x9F\x98\x80");
  // An empty article list is a valid feed.
  EXPECT_THAT(parse_feed(R"({"format":1,"articles":[]})"), Succeeded());
}

TEST(ReadFeed, RefusesEveryDepartureFromTheRecords) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  const std::string base = R"("id":"a","title":"T","publishedAt":"2024-05-01","summary":"S",)"
                           R"("category":"C","bodyHtml":"B")";
  // Each refusal is a substring that the error must contain, so only the telling part of the
  // reader's message is pinned.
  const std::vector<Case> cases = {
      {feed_with("{" + base + "}"), "missing field `image`"},
      {feed_with("{" + base + R"(,"image":null,"extra":1})"),
       "unknown field `extra`, expected one of `id`, `title`, `publishedAt`, `summary`, "
       "`category`, `bodyHtml`, `image`"},
      // Refused at the repeated key, before its (here unreadable) value.
      {feed_with(R"({"id":"a","title":"T","title":)"), "duplicate field `title`"},
      {feed_with(R"({"title":"T","image":null})"), "missing field `id`"},
      {feed_with(R"(["a","T","2024-05-01","S","C","B"])"),
       "invalid length 6, expected struct Article with 7 elements"},
      {feed_with(R"(["a","T","2024-05-01","S","C","B",null,null])"), "trailing"},
      {feed_with(R"(["a","T","2024-05-01","S","C","B",1])"), "invalid type: integer `1`"},
      {feed_with(R"(["a","T","2024-05-01","S","C",null,null])"), "invalid type: null"},
      {feed_with(R"("a")"), "expected struct Article"},
      {feed_with(R"(1)"), "expected struct Article"},
      {feed_with(std::string(kObject) + ","), "trailing comma"},
      {R"({"format":1,"articles":{}})", "expected a sequence"},
      {R"({"format":-1,"articles":[]})", "invalid"},
      {R"({"format":4294967296,"articles":[]})", "invalid value"},
      {R"({"format":1,"articles":[],"x":0})", "unknown field `x`"},
      {R"({"format":1,"articles":[]} [])", "trailing characters"},
      {R"({"articles":[]})", "missing field `format`"},
      {"\xEF\xBB\xBF" + feed_with(""), "JSON size/BOM refused"},
  };
  // The byte-order mark case carries its own message without the strict-JSON prefix, so only the
  // other cases check that prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Feed> feed = parse_feed(c.text);
    ASSERT_FALSE(feed.has_value());
    EXPECT_NE(feed.error().find(c.refusal), std::string::npos) << feed.error();
    if (c.refusal != "JSON size/BOM refused") {
      EXPECT_TRUE(feed.error().starts_with("Strict JSON refused: ")) << feed.error();
    }
  }
}

// read_articles reads only the list at the scanner's position and leaves the scanner after it, so
// finish() then finds nothing left. Given an object, it refuses with "expected a sequence".
TEST(ReadArticles, ReadsAListAtTheScannerPosition) {
  const std::string text = std::string("[") + kObject + "]";
  records::JsonScanner scanner(text);
  std::vector<Article> articles;
  ASSERT_TRUE(read_articles(scanner, articles).has_value());
  EXPECT_TRUE(scanner.finish().has_value());
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles[0].id, "a");

  records::JsonScanner not_a_list(kObject);
  const records::JsonStatus refused = read_articles(not_a_list, articles);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("expected a sequence"), std::string::npos);
}

// Articles keep their given order (b before a, not sorted by date), keys follow the record's
// order, and a missing image is written as null.
TEST(WriteArticles, WritesCompactlyInKeyOrderAndReadsBack) {
  EXPECT_EQ(written({}), R"({"articles":[]})");
  const std::vector<Article> articles = {
      make_article("b", "2024-05-03", "data:image/png;base64,AA=="),
      make_article("a", "2024-05-01"),
  };
  const std::string json = written(articles);
  EXPECT_EQ(json, R"({"articles":[{"id":"b","title":"Titre","publishedAt":"2024-05-03",)"
                  R"("summary":"Résumé","category":"Patch","bodyHtml":"<p>Corps</p>",)"
                  R"("image":"data:image/png;base64,AA=="},{"id":"a","title":"Titre",)"
                  R"("publishedAt":"2024-05-01","summary":"Résumé","category":"Patch",)"
                  R"("bodyHtml":"<p>Corps</p>","image":null}]})");
  // After another member, the list is introduced by a comma.
  std::string out;
  records::JsonObjectWriter writer(out);
  // The "format" value is appended raw after begin_member, so write_articles must add the comma
  // itself before "articles".
  ASSERT_TRUE(writer.begin_member("format"));
  out += '1';
  ASSERT_THAT(write_articles(writer, articles), Succeeded());
  writer.close();
  const Result<Feed> feed = parse_feed(out);
  ASSERT_THAT(feed, Succeeded());
  // Writing and then reading back gives equal articles, image included.
  EXPECT_EQ(feed->articles, articles);
}

TEST(WriteArticles, EscapesLikeEveryRecordAndRefusesBrokenText) {
  Article article = make_article("a");
  article.bodyHtml = std::string("\"\\/\b\t\n\f\r\x01\x1f\x7f") + "é";
  const std::string json = written({article});
  EXPECT_NE(json.find(R"("bodyHtml":"\"\\/\b\t\n\f\r\u0001\u001f)"
                      "\x7f"
                      "é\""),
            std::string::npos)
      << json;
  // A lone 0xFF byte is not UTF-8, so the whole write is refused.
  article.title = "\xff";
  std::string out;
  records::JsonObjectWriter writer(out);
  EXPECT_THAT(write_articles(writer, {article}), FailedWith("Record text is not UTF-8"));
}

}  // namespace
}  // namespace tarnwhistle::news
