// The news cache file as the start-up reads it: the strict reader, then (for what it admits) the
// writer and the editorial rules. Whatever the reader admits must encode and read back the same,
// and the rules must only reorder the list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "news/cache.h"
#include "news/validate_articles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwhistle;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result<news::Cache> cache = news::parse_cache(bytes);
  if (!cache) {
    fuzzing::require(!cache.error().empty());
    return 0;
  }
  const Result<std::string> encoded = news::encode_cache(*cache);
  fuzzing::require(encoded.has_value());
  const Result<news::Cache> again = news::parse_cache(*encoded);
  fuzzing::require(again.has_value() && *again == *cache);

  std::vector<news::Article> articles = cache->articles;
  if (news::validate_articles(articles)) {
    fuzzing::require(articles.size() == cache->articles.size());
  } else {
    fuzzing::require(articles == cache->articles);
  }
  return 0;
}
