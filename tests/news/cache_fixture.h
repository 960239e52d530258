// A news folder for cache and refresh tests: a runtime on a scratch folder and a hand-driven
// clock, canonical PNG data URLs, and cache files written as the test wants them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/base64.h"
#include "news/cache.h"
#include "news/canonicalize_image.h"
#include "news/runtime.h"
#include "platform/file.h"
#include "safe_fs/bounded_read.h"
#include "safe_fs/safe_fs.h"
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

// Another launcher's start-up load inside its read of the cache: the file open with the reader's
// shared lock and its size taken, as the bounded read opens it, its bytes not read yet. While it
// is open, a replace of the file fails. finish() reads the bytes as that read does and closes it.
class ReaderInsideRead {
 public:
  explicit ReaderInsideRead(const std::filesystem::path& path)
      : file_(cant_fail(safe_fs::open_regular_file(path))), size_(cant_fail(file_->size())) {}

  [[nodiscard]] bool open() const { return file_.has_value(); }
  // The bytes as read (or the read's refusal), the file closed.
  Result<std::string> finish() {
    Result<std::string> bytes =
        safe_fs::read_exact_size(*file_, size_, CacheLimits::kMaxCacheBytes);
    file_.reset();
    return bytes;
  }

 private:
  std::optional<platform::File> file_;
  std::uint64_t size_;
};

}  // namespace tarnwhistle::news::testing
