// The editorial rules of an article list: each refusal in its order, the code-point and byte
// limits, the calendar, the stable newest-first order and the cumulative size bound.
#include "news/validate_articles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/article_fixture.h"
#include "support/result_matchers.h"

namespace tarnwhistle::news {
namespace {

using tarnwhistle::testing::FailedWith;
using tarnwhistle::testing::Succeeded;
using testing::make_article;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

std::vector<Article> numbered(std::size_t count) {
  std::vector<Article> articles;
  for (std::size_t i = 0; i < count; ++i) {
    articles.push_back(make_article("a" + std::to_string(i)));
  }
  return articles;
}

Status validate_one(Article article) {
  std::vector<Article> articles = {std::move(article)};
  return validate_articles(articles);
}

TEST(ValidateArticles, CountsAtMostTwentyBeforeLookingAtAnyArticle) {
  std::vector<Article> empty;
  EXPECT_THAT(validate_articles(empty), Succeeded());
  std::vector<Article> twenty = numbered(20);
  EXPECT_THAT(validate_articles(twenty), Succeeded());
  std::vector<Article> twenty_one = numbered(21);
  twenty_one[0].id = "";  // would be refused too, but the count comes first
  EXPECT_THAT(validate_articles(twenty_one), FailedWith("News article count refused"));
}

TEST(ValidateArticles, IdRule) {
  struct Case {
    std::string id;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"a", true},
      {"A1", true},
      {"x_y-z", true},
      {"0", true},
      {std::string(64, 'i'), true},
      {"", false},
      {"_a", false},
      {"-a", false},
      {"a.b", false},
      {"é", false},
      {"aé", false},
      {"a b", false},
      {std::string(65, 'i'), false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.passes) {
      EXPECT_THAT(validate_one(make_article(c.id)), Succeeded());
    } else {
      EXPECT_THAT(validate_one(make_article(c.id)), FailedWith("News ID or duplicate refused"));
    }
  }
}

TEST(ValidateArticles, IdsAreUniqueByteForByteAndTheSecondIsReported) {
  std::vector<Article> distinct = {make_article("Ab"), make_article("ab")};
  EXPECT_THAT(validate_articles(distinct), Succeeded());
  // The duplicate is reported before the later article's own bad date would be.
  std::vector<Article> twice = {make_article("ab"), make_article("x", "2024-13-01"),
                                make_article("ab")};
  EXPECT_THAT(validate_articles(twice), FailedWith("News calendar date refused"));
  twice[1].publishedAt = "2024-12-01";
  EXPECT_THAT(validate_articles(twice), FailedWith("News ID or duplicate refused"));
}

TEST(ValidateArticles, TextLimitsCountCodePointsAndTheBodyCountsBytes) {
  struct Case {
    const char* what;
    void (*set)(Article&, std::string);
    std::string text;
    bool passes;
  };
  const auto title = [](Article& a, std::string t) { a.title = std::move(t); };
  const auto summary = [](Article& a, std::string t) { a.summary = std::move(t); };
  const auto category = [](Article& a, std::string t) { a.category = std::move(t); };
  const auto body = [](Article& a, std::string t) { a.bodyHtml = std::move(t); };
  const std::vector<Case> cases = {
      {"title 160 two-byte", title, repeat("é", 160), true},
      {"title 161 two-byte", title, repeat("é", 161), false},
      {"title 160 four-byte", title, repeat("\xF0\x9F\x98\x80", 160), true},
      {"title 161 ascii", title, std::string(161, 't'), false},
      {"title empty", title, "", true},
      {"summary 500", summary, repeat("€", 500), true},
      {"summary 501", summary, std::string(501, 's'), false},
      {"category 40", category, repeat("ü", 40), true},
      {"category 41", category, std::string(41, 'c'), false},
      {"body 32768 ascii", body, std::string(32'768, 'b'), true},
      {"body 32769 ascii", body, std::string(32'769, 'b'), false},
      {"body 16385 two-byte", body, repeat("é", 16'385), false},
      {"body empty", body, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Article article = make_article("a");
    c.set(article, c.text);
    if (c.passes) {
      EXPECT_THAT(validate_one(article), Succeeded());
    } else {
      EXPECT_THAT(validate_one(article), FailedWith("News text quota refused"));
    }
  }
}

TEST(ValidateArticles, DatesAreProlepticGregorianCalendarDates) {
  struct Case {
    std::string date;
    const char* refusal;  // nullptr: passes
  };
  const std::vector<Case> cases = {
      {"2024-02-29", nullptr},
      {"2000-02-29", nullptr},
      {"0001-01-01", nullptr},
      {"9999-12-31", nullptr},
      {"2024-04-30", nullptr},
      {"0400-02-29", nullptr},
      {"0004-02-29", nullptr},
      {"2023-02-29", "News calendar date refused"},
      {"2026-02-29", "News calendar date refused"},
      {"1900-02-29", "News calendar date refused"},
      {"0100-02-29", "News calendar date refused"},
      {"2024-04-31", "News calendar date refused"},
      {"2024-06-31", "News calendar date refused"},
      {"2024-09-31", "News calendar date refused"},
      {"2024-11-31", "News calendar date refused"},
      {"2024-01-32", "News calendar date refused"},
      {"2024-00-10", "News calendar date refused"},
      {"2024-13-01", "News calendar date refused"},
      {"2024-01-00", "News calendar date refused"},
      {"0000-01-01", "News calendar date refused"},
      {"2024-1-01", "News date format refused"},
      {"2024/01/01", "News date format refused"},
      {"+024-01-01", "News date format refused"},
      {" 2024-01-01", "News date format refused"},
      {"2024-01-01T00:00:00Z", "News date format refused"},
      {"2024-01-01 ", "News date format refused"},
      {"2024-0a-01", "News date format refused"},
      {"２024-01-01", "News date format refused"},
      {"", "News date format refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const Status status = validate_one(make_article("a", c.date));
    if (c.refusal == nullptr) {
      EXPECT_THAT(status, Succeeded());
    } else {
      EXPECT_THAT(status, FailedWith(c.refusal));
    }
  }
}

TEST(ValidateArticles, EachArticleIsCheckedInRuleOrder) {
  // id before texts, texts before the date shape, shape before the calendar.
  Article article = make_article("_", "2024-13-01");
  article.title = std::string(161, 't');
  EXPECT_THAT(validate_one(article), FailedWith("News ID or duplicate refused"));
  article.id = "a";
  EXPECT_THAT(validate_one(article), FailedWith("News text quota refused"));
  article.title.clear();
  article.publishedAt = "2024-13-1";
  EXPECT_THAT(validate_one(article), FailedWith("News date format refused"));
}

TEST(ValidateArticles, SortsStablyNewestFirstAndOnlyReorders) {
  std::vector<Article> articles = {make_article("a", "2024-05-01"), make_article("b", "2024-05-03"),
                                   make_article("c", "2024-05-01"), make_article("d", "2023-12-31"),
                                   make_article("e", "2024-05-03")};
  const std::vector<Article> received = articles;
  ASSERT_THAT(validate_articles(articles), Succeeded());
  std::vector<std::string> ids;
  for (const Article& a : articles) {
    ids.push_back(a.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "e", "a", "c", "d"}));
  EXPECT_EQ(articles[0], received[1]);
  // Validating the validated list again changes nothing.
  const std::vector<Article> sorted = articles;
  ASSERT_THAT(validate_articles(articles), Succeeded());
  EXPECT_EQ(articles, sorted);
}

TEST(ValidateArticles, TheEditorialBoundCountsEscapedTextWithImagesAsNull) {
  // Eight articles with bodies at the per-article limit pass that limit, not the total.
  std::vector<Article> eight = numbered(8);
  for (Article& a : eight) {
    a.bodyHtml = std::string(32'768, 'b');
  }
  const std::vector<Article> received = eight;
  EXPECT_THAT(validate_articles(eight), FailedWith("News cumulative editorial quota refused"));
  EXPECT_EQ(eight, received) << "a refused list is left as it was received";

  // Images never count: a list at the bound passes with large images.
  std::vector<Article> full;
  std::size_t total = 2;
  for (std::size_t i = 0; i < 8; ++i) {
    Article a = make_article("f" + std::to_string(i));
    a.bodyHtml = std::string(32'768, 'b');
    a.image = "data:image/png;base64," + std::string(400'000, 'A');
    std::string json;
    ASSERT_TRUE(append_article_json(json, a, ImageField::kNull));
    total += json.size() + (i == 0 ? 0 : 1);
    full.push_back(std::move(a));
  }
  // Trim the last body so the list lands exactly on the bound, then one byte over.
  const std::size_t over = total - 262'144;
  full.back().bodyHtml.resize(full.back().bodyHtml.size() - over);
  std::vector<Article> exact = full;
  EXPECT_THAT(validate_articles(exact), Succeeded());
  full.back().bodyHtml += 'b';
  EXPECT_THAT(validate_articles(full), FailedWith("News cumulative editorial quota refused"));
}

TEST(ValidateArticles, EscapedBodiesCountTheirEscapes) {
  // A body of 32768 quotation marks counts 65536 bytes: four of them pass the per-article rule
  // but together pass the bound; with plain bytes the same list is well within it.
  std::vector<Article> quotes = numbered(4);
  std::vector<Article> plain = numbered(4);
  for (std::size_t i = 0; i < 4; ++i) {
    quotes[i].bodyHtml = std::string(32'768, '"');
    plain[i].bodyHtml = std::string(32'768, 'q');
  }
  EXPECT_THAT(validate_articles(plain), Succeeded());
  EXPECT_THAT(validate_articles(quotes), FailedWith("News cumulative editorial quota refused"));
  // Control characters other than the five short ones count six bytes: 16384 of them make
  // 96 KiB of JSON, so two such articles pass and three do not.
  std::vector<Article> controls = numbered(3);
  for (Article& a : controls) {
    a.bodyHtml = std::string(32'768 / 2, '\x02');
  }
  EXPECT_THAT(validate_articles(controls), FailedWith("News cumulative editorial quota refused"));
  controls.pop_back();
  EXPECT_THAT(validate_articles(controls), Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::news
