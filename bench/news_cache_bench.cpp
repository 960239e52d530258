// Start-up load of a full news cache: 20 articles with 1280 x 720 photo-like images, every image
// proven canonical by decoding and encoding it again. The load runs beside the window's start with
// the start-up worker count (a quarter of the machine's threads); the cold-start benchmark shows
// what it costs the window. The cumulative pixel quota of a run (16,777,216) admits 18 such images
// (20 would be 18,432,000 pixels), so the fullest valid cache holds 18 images and 2 articles
// without one.
//
// Images: smooth shapes with sensor-like noise in the low bits, sized so that the 20 canonical
// PNGs fit the cache's cumulative image quotas (12 MiB in and out), as a real full cache must.
// Reported: the whole load with the start-up worker count, the image check alone with 1 to 8
// workers, and for one image the decode and the canonical encode separately (where the time
// goes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "full_news_cache.h"
#include "news/cache.h"
#include "news/cached_images.h"
#include "news/canonicalize_image.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tarnwhistle::news {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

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
    image_bytes = bench::write_full_news_cache(runtime.directory, runtime.feed_url, kNow);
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
  state.counters["images"] = bench::kFullCacheImages;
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
  const std::string png = bench::canonical_png(bench::photo(3));
  for (auto _ : state) {
    benchmark::DoNotOptimize(testing::reference_decode_png(png));
  }
}
BENCHMARK(BM_OneImageDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_OneImageCanonicalize(benchmark::State& state) {
  const std::string png = bench::canonical_png(bench::photo(3));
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
