// Feeds arbitrary bytes to the news feed reader and the editorial rules. A feed the reader admits
// must write back and read again to the same articles; a list the rules admit is in display
// order, and validating it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "news/article.h"
#include "news/validate_articles.h"
#include "records/json_object_writer.h"
#include "records/json_writer.h"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<news::Feed> feed = news::parse_feed(bytes);
  if (!feed) {
    return 0;
  }
  std::string written;
  records::JsonObjectWriter writer(written);
  fuzzing::require(writer.begin_member("format"));
  records::append_json_unsigned(written, feed->format);
  fuzzing::require(news::write_articles(writer, feed->articles).has_value());
  writer.close();
  const Result<news::Feed> reread = news::parse_feed(written);
  fuzzing::require(reread.has_value() && *reread == *feed);

  std::vector<news::Article> articles = feed->articles;
  if (!news::validate_articles(articles)) {
    fuzzing::require(articles == feed->articles);  // a refused list is left as it was
    return 0;
  }
  fuzzing::require(articles.size() == feed->articles.size());
  for (std::size_t i = 1; i < articles.size(); ++i) {
    fuzzing::require(articles[i - 1].publishedAt >= articles[i].publishedAt);
  }
  const std::vector<news::Article> ordered = articles;
  fuzzing::require(news::validate_articles(articles).has_value() && articles == ordered);
  return 0;
}
