// Start-up load of a full news cache: 20 articles with 1280 x 720 photo-like images, every image
// proven canonical by decoding and encoding it again. Goal: under 300 ms, since the load runs
// before the window opens. The cumulative pixel quota of a run (16,777,216) admits 18 such images
// (20 would be 18,432,000 pixels), so the fullest valid cache holds 18 images and 2 articles
// without one.
//
// Images: smooth shapes with sensor-like noise in the low bits, sized so that the 20 canonical
// PNGs fit the cache's cumulative image quotas (12 MiB in and out), as a real full cache must.
// Reported: the whole load with the machine's worker count and with one worker, and for one image
// the decode and the canonical encode separately (where the time goes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "news/cache.h"
#include "news/cached_images.h"
#include "news/canonicalize_image.h"
#include "news/png_test_support.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tarnwhistle::news {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kArticles = 20;
constexpr int kImages = 18;
constexpr std::uint64_t kNow = 1'700'000'000;

// A photo-like picture: soft gradients and blobs, plus noise in the lowest bit of one pixel in
// four.
testing::Rgba photo(std::uint32_t seed) {
  testing::Rgba image{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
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

std::string canonical(const testing::Rgba& image) {
  ImageQuota quota;
  return canonicalize_image(testing::libpng_encode_rgba(image), "image/png", quota).value();
}

// A news folder holding a full cache, made once.
struct FullCache {
  tarnwhistle::testing::TempDir temp;
  tarnwhistle::testing::ManualClock clock;
  Runtime runtime;
  std::uint64_t image_bytes = 0;

  FullCache() {
    clock.set_system_now(Clock::System::time_point(std::chrono::seconds(kNow)));
    runtime.feed_url = "https://dist.tarnwhistle.test/news/desktop/news.json";
    runtime.origins = {"https://dist.tarnwhistle.test"};
    runtime.directory = temp / "news";
    runtime.clock = &clock;
    Cache cache{1, runtime.feed_url, kNow, {}};
    for (int i = 0; i < kArticles; ++i) {
      Article article;
      if (i < kImages) {
        const std::string png = canonical(photo(static_cast<std::uint32_t>(i + 1)));
        image_bytes += png.size();
        article.image = std::string(kPngDataUrlPrefix) + base64_encode(png);
      }
      article.id = "article-" + std::to_string(i);
      article.title = "Patch " + std::to_string(i);
      article.publishedAt = "2024-05-" + std::to_string(10 + i);
      article.summary = "Notes de version";
      article.category = "Patch";
      article.bodyHtml = "<p>" + std::string(2000, 'x') + "</p>";
      cache.articles.push_back(std::move(article));
    }
    tarnwhistle::testing::write_file(runtime.directory / kCacheFileName,
                                     encode_cache(cache).value());
  }
};

FullCache& full_cache() {
  static FullCache cache;
  return cache;
}

void BM_LoadFullCache(benchmark::State& state) {
  FullCache& cache = full_cache();
  for (auto _ : state) {
    NewsSnapshot snapshot = load_cache(cache.runtime);
    if (snapshot.source != kSourceCache) {
      state.SkipWithError(snapshot.message.c_str());
      return;
    }
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["images"] = kImages;
  state.counters["image_MiB"] = double(cache.image_bytes) / (1 << 20);
  state.counters["workers"] = double(default_image_workers());
}
BENCHMARK(BM_LoadFullCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The image check alone, with 1 to 8 workers.
void BM_CheckCachedImages(benchmark::State& state) {
  FullCache& cache = full_cache();
  const Cache record = parse_cache(
      tarnwhistle::testing::read_file(cache.runtime.directory / kCacheFileName)).value();
  for (auto _ : state) {
    const Status checked = check_cached_images(record.articles, std::size_t(state.range(0)));
    if (!checked) {
      state.SkipWithError(checked.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_CheckCachedImages)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One image: the reference decode (libpng) against the whole canonicaliser (decode, filter,
// deflate), to show where the time of one image goes.
void BM_OneImageDecodeOnly(benchmark::State& state) {
  const std::string png = canonical(photo(3));
  for (auto _ : state) {
    benchmark::DoNotOptimize(testing::reference_decode_png(png));
  }
}
BENCHMARK(BM_OneImageDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_OneImageCanonicalize(benchmark::State& state) {
  const std::string png = canonical(photo(3));
  for (auto _ : state) {
    ImageQuota quota;
    benchmark::DoNotOptimize(canonicalize_image(png, "image/png", quota));
  }
  state.counters["png_KiB"] = double(png.size()) / 1024;
}
BENCHMARK(BM_OneImageCanonicalize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwhistle::news

BENCHMARK_MAIN();
