// The cached image check, run on several threads with the one-by-one result.
#include "news/cached_images.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/base64.h"
#include "news/cache.h"
#include "news/canonicalize_image.h"
#include "news/image_quota.h"
#include "release/check.h"

namespace tarnwhistle::news {

namespace {

constexpr std::string_view kPngMime = "image/png";

// Steps before the canonicaliser: the length, the prefix and the Base64; the decoded PNG.
[[nodiscard]] Result<std::string> decode_data_url(std::string_view url) {
  TW_TRY(release::ensure(url.size() <= CacheLimits::kMaxImageDataUrlBytes,
                         "News cache image quota refused"));
  TW_TRY(release::ensure(url.starts_with(kPngDataUrlPrefix),
                         "News cache image must be canonical PNG data"));
  std::optional<std::string> png = base64_decode_strict(url.substr(kPngDataUrlPrefix.size()));
  if (!png) {
    return fail("News cache image base64 refused");
  }
  return std::move(*png);
}

[[nodiscard]] Status check_reproduced(std::string_view url, std::string_view png,
                                      std::string_view canonical) {
  return release::ensure(
      canonical == png && base64_encode(canonical) == url.substr(kPngDataUrlPrefix.size()),
      "News cache image is not canonical");
}

// One image against `quota`, as the one-by-one check runs it.
[[nodiscard]] Status check_one(std::string_view url, ImageQuota& quota) {
  TW_ASSIGN_OR_RETURN(const std::string png, decode_data_url(url));
  TW_ASSIGN_OR_RETURN(const std::string canonical, canonicalize_image(png, kPngMime, quota));
  return check_reproduced(url, png, canonical);
}

// One image checked on its own, with what it charged.
struct Trial {
  Status outcome;
  ImageQuota charge;
};

[[nodiscard]] bool within_run_limits(const ImageQuota& quota) {
  return quota.input_bytes <= ImageLimits::kMaxRunInputBytes &&
         quota.output_bytes <= ImageLimits::kMaxRunOutputBytes &&
         quota.pixels <= ImageLimits::kMaxRunPixels;
}

}  // namespace

std::size_t default_image_workers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

Status check_cached_images(const std::vector<Article>& articles, std::size_t workers) {
  std::vector<std::string_view> urls;
  for (const Article& article : articles) {
    if (article.image) {
      urls.push_back(*article.image);
    }
  }

  std::vector<Trial> trials(urls.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < urls.size(); i = next++) {
      trials[i].outcome = check_one(urls[i], trials[i].charge);
    }
  };
  const std::size_t threads = std::min(std::max<std::size_t>(workers, 1), urls.size());
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
      pool.emplace_back(work);
    }
    work();
  }  // the pool joins here

  ImageQuota shared;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const ImageQuota& charge = trials[i].charge;
    const ImageQuota after{shared.input_bytes + charge.input_bytes,
                           shared.output_bytes + charge.output_bytes,
                           shared.pixels + charge.pixels};
    if (trials[i].outcome && within_run_limits(after)) {
      shared = after;
      continue;
    }
    // A refusal, or a pass that may owe something to its fresh quota: the one-by-one check
    // decides, and its first refusal is the result.
    TW_TRY(check_one(urls[i], shared));
  }
  return {};
}

}  // namespace tarnwhistle::news
