// A news folder for cache and refresh tests: a runtime on a scratch folder and a hand-driven
// clock, canonical PNG data URLs, and cache files written as the test wants them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/base64.h"
#include "news/cache.h"
#include "news/canonicalize_image.h"
#include "news/runtime.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "png_test_support.h"

namespace tarnwhistle::news::testing {

inline constexpr std::string_view kFeedUrl = "https://dist.tarnwhistle.test/news/desktop/news.json";
inline constexpr std::string_view kOrigin = "https://dist.tarnwhistle.test";
// The clock's wall time in the tests: 2023-11-14.
inline constexpr std::uint64_t kNow = 1'700'000'000;

// The canonical PNG of synthetic pixels.
inline std::string canonical_png(std::uint32_t width = 16, std::uint32_t height = 12,
                                 std::uint32_t seed = 1,
                                 Pattern pattern = Pattern::kGradientNoise) {
  ImageQuota quota;
  const Result<std::string> png =
      canonicalize_image(libpng_encode_rgba(make_pixels(pattern, width, height, seed)),
                         "image/png", quota);
  return png ? *png : std::string();
}

inline std::string data_url(std::string_view png) {
  return std::string(kPngDataUrlPrefix) + base64_encode(png);
}

class NewsFolder {
 public:
  NewsFolder() {
    clock_.set_system_now(Clock::System::time_point(std::chrono::seconds(kNow)));
    runtime_.feed_url = std::string(kFeedUrl);
    runtime_.origins = {std::string(kOrigin)};
    runtime_.directory = temp_ / "TarnwhistleLauncher" / "news";
    runtime_.clock = &clock_;
  }

  [[nodiscard]] Runtime& runtime() { return runtime_; }
  [[nodiscard]] tarnwhistle::testing::ManualClock& clock() { return clock_; }
  [[nodiscard]] std::filesystem::path cache_path() const {
    return runtime_.directory / kCacheFileName;
  }
  [[nodiscard]] const tarnwhistle::testing::TempDir& temp() const { return temp_; }

  void write_cache_bytes(std::string_view bytes) {
    tarnwhistle::testing::write_file(cache_path(), bytes);
  }
  void write_cache(const Cache& cache) {
    const Result<std::string> bytes = encode_cache(cache);
    write_cache_bytes(bytes ? *bytes : std::string());
  }

 private:
  tarnwhistle::testing::TempDir temp_;
  tarnwhistle::testing::ManualClock clock_;
  Runtime runtime_;
};

}  // namespace tarnwhistle::news::testing
