#include "news/validate_articles.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "release/check.h"

namespace tarnwhistle::news {
namespace {

using release::ensure;

constexpr ArticleLimits kLimits;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_valid_id(std::string_view id) {
  return !id.empty() && id.size() <= kLimits.max_id_bytes && is_ascii_alnum(id.front()) &&
         std::all_of(id.begin(), id.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_date_shape(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    return false;
  }
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(date[i])) {
      return false;
    }
  }
  return true;
}

unsigned decimal(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A date of the checked shape.
bool is_calendar_date(std::string_view date) {
  const unsigned year = decimal(date.substr(0, 4));
  const unsigned month = decimal(date.substr(5, 2));
  const unsigned day = decimal(date.substr(8, 2));
  return year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

Status check_article(const Article& article, std::set<std::string_view>& ids) {
  TW_TRY(
      ensure(is_valid_id(article.id) && !ids.contains(article.id), "News ID or duplicate refused"));
  ids.insert(article.id);
  TW_TRY(ensure(count_code_points(article.title) <= kLimits.max_title_chars &&
                    count_code_points(article.summary) <= kLimits.max_summary_chars &&
                    count_code_points(article.category) <= kLimits.max_category_chars &&
                    article.bodyHtml.size() <= kLimits.max_body_bytes,
                "News text quota refused"));
  TW_TRY(ensure(has_date_shape(article.publishedAt), "News date format refused"));
  TW_TRY(ensure(is_calendar_date(article.publishedAt), "News calendar date refused"));
  return {};
}

// The length of the compact array of the articles in `order`, images written as null; nothing
// when a text is not UTF-8.
std::optional<std::size_t> editorial_size(const std::vector<Article>& articles,
                                          const std::vector<std::size_t>& order) {
  std::string json = "[";
  json.reserve(kLimits.max_editorial_bytes);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i != 0) {
      json += ',';
    }
    if (!append_article_json(json, articles[order[i]], ImageField::kNull)) {
      return std::nullopt;
    }
  }
  json += ']';
  return json.size();
}

}  // namespace

std::size_t count_code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

Status validate_articles(std::vector<Article>& articles) {
  TW_TRY(ensure(articles.size() <= kLimits.max_articles, "News article count refused"));
  std::set<std::string_view> ids;
  for (const Article& article : articles) {
    TW_TRY(check_article(article, ids));
  }
  // Newest first, equal dates in received order. The order is found on indexes so that the list
  // (whose images may be large data URLs) is moved once, and only when it passes.
  std::vector<std::size_t> order(articles.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return articles[a].publishedAt > articles[b].publishedAt;
  });
  const std::optional<std::size_t> size = editorial_size(articles, order);
  TW_TRY(ensure(size && *size <= kLimits.max_editorial_bytes,
                "News cumulative editorial quota refused"));
  std::vector<Article> ordered;
  ordered.reserve(articles.size());
  for (std::size_t index : order) {
    ordered.push_back(std::move(articles[index]));
  }
  articles = std::move(ordered);
  return {};
}

}  // namespace tarnwhistle::news
