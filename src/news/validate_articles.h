// The editorial rules of an article list, applied alike to a downloaded feed and to the cache at
// start-up, so that nothing reaches the page that a fresh download would not have passed.
#pragma once

#include <cstddef>
#include <vector>

#include "common/result.h"
#include "news/article.h"

namespace tarnwhistle::news {

struct ArticleLimits {
  std::size_t max_articles = 20;
  std::size_t max_id_bytes = 64;
  std::size_t max_title_chars = 160;
  std::size_t max_summary_chars = 500;
  std::size_t max_category_chars = 40;
  std::size_t max_body_bytes = 32'768;
  // Compact JSON of the list with every image written as null.
  std::size_t max_editorial_bytes = 262'144;
};

// In this order, the first failure ending it: at most 20 articles ("News article count
// refused"); per article in received order: the id rule and uniqueness ("News ID or duplicate
// refused"), the text limits in code points and the body limit in bytes ("News text quota
// refused"), the YYYY-MM-DD shape ("News date format refused"), a proleptic Gregorian date of
// years 1 to 9999 ("News calendar date refused"); then a stable sort newest first; then the
// editorial size bound ("News cumulative editorial quota refused"). Only reorders the list, and
// only on success.
[[nodiscard]] Status validate_articles(std::vector<Article>& articles);

// The number of Unicode code points of well-formed UTF-8 text: the bytes that are not
// continuation bytes.
[[nodiscard]] std::size_t count_code_points(std::string_view text);

}  // namespace tarnwhistle::news
