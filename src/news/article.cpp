/*
 * Writes articles as compact JSON and hands reading a list or a feed to the generic strict record
 * reader. append_article_json writes one object, and write_articles wraps a list of them in the
 * member "articles". Both stop at the first text that is not well-formed UTF-8.
 */
#include "news/article.h"

#include "records/json_writer.h"
#include "records/parse_json_record.h"
#include "records/read_json.h"

namespace tarnwhistle::news {
bool append_article_json(std::string& out, const Article& article, ImageField image) {
  records::JsonObjectWriter object(out);
  const auto text = [&](std::string_view key, const std::string& value) {
    return object.begin_member(key) && records::append_json_string(out, value);
  };
  bool ok = text("id", article.id) && text("title", article.title) &&
            text("publishedAt", article.publishedAt) && text("summary", article.summary) &&
            text("category", article.category) && text("bodyHtml", article.bodyHtml) &&
            object.begin_member("image");
  if (ok) {
    // The image is written only when there is one and the caller asked for kAsIs; otherwise null
    // is written, so the required key is still present.
    if (article.image && image == ImageField::kAsIs) {
      ok = records::append_json_string(out, *article.image);
    } else {
      out += "null";
    }
  }
  // Closing runs whatever ok is, so the brace is written even after a failure.
  object.close();
  return ok;
}

records::JsonStatus read_articles(records::JsonScanner& scanner, std::vector<Article>& articles) {
  return records::read_json_value(scanner, articles);
}

Result<Feed> parse_feed(std::string_view bytes) { return release::parse_json_record<Feed>(bytes); }

Status write_articles(records::JsonObjectWriter& writer, const std::vector<Article>& articles) {
  std::string& out = writer.out();
  bool ok = writer.begin_member("articles");
  // Each bracket is appended even when a member fails, and the failure comes back as a status.
  out += '[';
  for (std::size_t i = 0; ok && i < articles.size(); ++i) {
    if (i != 0) {
      out += ',';
    }
    ok = append_article_json(out, articles[i], ImageField::kAsIs);
  }
  out += ']';
  if (!ok) {
    return fail("Record text is not UTF-8");
  }
  return {};
}

}  // namespace tarnwhistle::news
