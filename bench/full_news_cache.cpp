#include "full_news_cache.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/base64.h"
#include "news/cache.h"
#include "news/canonicalize_image.h"
#include "support/temp_dir.h"

namespace tarnwhistle::bench {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

}  // namespace

news::testing::Rgba photo(std::uint32_t seed) {
  news::testing::Rgba image{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  std::mt19937 random(seed);
  const double phase = seed * 0.7;
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const double u = x / double(kWidth);
      const double v = y / double(kHeight);
      const double sky = 150 + 80 * v + 20 * std::sin(6 * u + phase);
      const double blob = 60 * std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.5) * (v - 0.5)) * 18);
      const auto noise = static_cast<int>((random() & 3) == 0);
      image.pixels[at++] = static_cast<std::uint8_t>(std::clamp(sky - blob, 0.0, 254.0)) + noise;
      image.pixels[at++] = static_cast<std::uint8_t>(std::clamp(sky * 0.8 + blob, 0.0, 254.0));
      image.pixels[at++] = static_cast<std::uint8_t>(std::clamp(255 - sky * 0.5, 0.0, 254.0));
      image.pixels[at++] = 255;
    }
  }
  return image;
}

std::string canonical_png(const news::testing::Rgba& image) {
  news::ImageQuota quota;
  return news::canonicalize_image(news::testing::libpng_encode_rgba(image), "image/png", quota).value();
}

std::uint64_t write_full_news_cache(const std::filesystem::path& news_folder,
                                    std::string_view feed_url, std::uint64_t fetched_at) {
  std::uint64_t image_bytes = 0;
  news::Cache cache{1, std::string(feed_url), fetched_at, {}};
  for (int i = 0; i < kFullCacheArticles; ++i) {
    news::Article article;
    if (i < kFullCacheImages) {
      const std::string png = canonical_png(photo(static_cast<std::uint32_t>(i + 1)));
      image_bytes += png.size();
      article.image = std::string(news::kPngDataUrlPrefix) + base64_encode(png);
    }
    article.id = "article-" + std::to_string(i);
    article.title = "Patch " + std::to_string(i);
    article.publishedAt = "2024-05-" + std::to_string(10 + i);
    article.summary = "Notes de version";
    article.category = "Patch";
    article.bodyHtml = "<p>" + std::string(2000, 'x') + "</p>";
    cache.articles.push_back(std::move(article));
  }
  testing::write_file(news_folder / news::kCacheFileName, news::encode_cache(cache).value());
  return image_bytes;
}

}  // namespace tarnwhistle::bench
