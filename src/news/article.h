// The article record of the editorial feed, the feed document that carries a list of them, and
// the three operations on a list: the strict reader, the compact writer and the editorial rules
// (news/validate_articles.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "records/json_object_writer.h"
#include "records/json_scanner.h"
#include "records/record.h"

namespace tarnwhistle::news {

struct Article {
  std::string id;
  std::string title;
  std::string publishedAt;  // NOLINT(readability-identifier-naming): the record's key
  std::string summary;
  std::string category;
  std::string bodyHtml;  // NOLINT(readability-identifier-naming): the record's key
  // In the feed: null or the image's HTTPS URL; after a refresh: null or a canonical PNG data URL.
  // The key is required; null is written for none.
  std::optional<std::string> image;

  static constexpr std::string_view kRecordName = "Article";
  static constexpr auto fields() {
    return std::tuple{records::field("id", &Article::id),
                      records::field("title", &Article::title),
                      records::field("publishedAt", &Article::publishedAt),
                      records::field("summary", &Article::summary),
                      records::field("category", &Article::category),
                      records::field("bodyHtml", &Article::bodyHtml),
                      records::field("image", &Article::image)};
  }
  friend bool operator==(const Article&, const Article&) = default;
};

// The remote feed document. The refresh accepts only format 1.
struct Feed {
  std::uint32_t format = 0;
  std::vector<Article> articles;

  static constexpr std::string_view kRecordName = "Feed";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Feed::format),
                      records::field("articles", &Feed::articles)};
  }
  friend bool operator==(const Feed&, const Feed&) = default;
};

// Reads one JSON list of articles from the scanner's position: each element an object with
// exactly the seven keys (a repeated key refused before its value, `image` required but nullable)
// or an array of the seven values in order. Gives the reader's refusal, placed in the text.
[[nodiscard]] records::JsonStatus read_articles(records::JsonScanner& scanner,
                                                std::vector<Article>& articles);

// A feed document read strictly: the record guard ("JSON size/BOM refused"), then
// "Strict JSON refused: {}" with the reader's description. The format is the caller's to check.
[[nodiscard]] Result<Feed> parse_feed(std::string_view bytes);

// Whether an article's image is written as it is or as null (the editorial size bound leaves the
// images out).
enum class ImageField { kAsIs, kNull };

// Appends one article as a compact object, its seven keys in declared order. False, with `out`
// partly written, when a text is not well-formed UTF-8.
[[nodiscard]] bool append_article_json(std::string& out, const Article& article, ImageField image);

// Appends the member `articles` to the object being written: the list in order, each article an
// object with its seven keys in declared order, `image` a string or null. Fails with
// "Record text is not UTF-8" when a text is not well-formed UTF-8 (the reader never yields one).
[[nodiscard]] Status write_articles(records::JsonObjectWriter& writer,
                                    const std::vector<Article>& articles);

}  // namespace tarnwhistle::news
