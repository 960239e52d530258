// The start-up check of the cached images (check_cached_images): the input is a cached image's
// data URL text when its first byte is odd, else the picture bytes a data URL carries. Each
// picture is checked as a cache of three articles on one thread and on several: the result must
// be the same, and a picture the canonicaliser accepts is accepted in its canonical data URL.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "fuzz_support.h"
#include "news/cached_images.h"
#include "news/canonicalize_image.h"

using namespace tarnwhistle;

namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";

Status check(const std::optional<std::string>& image) {
  std::vector<news::Article> articles(3);
  articles[0].image = image;
  articles[2].image = image;
  const Status alone = news::check_cached_images(articles, 1);
  fuzzing::require(news::check_cached_images(articles, 3) == alone);
  return alone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 1) {
    (void)check(std::string(rest));
    return 0;
  }
  const Status stored = check(std::string(kPrefix) + base64_encode(rest));
  news::ImageQuota quota;
  const Result<std::string> canonical = news::canonicalize_image(rest, "image/png", quota);
  fuzzing::require(!stored || (canonical && *canonical == rest));
  if (canonical) {
    fuzzing::require(check(std::string(kPrefix) + base64_encode(*canonical)).has_value());
  }
  return 0;
}
