// The canonical PNG encoder and the image canonicaliser against libpng in the same run, on fixed
// synthetic images (gradient with noise 512 and 2048 px, solid 4096 px, pure noise 2048 px):
// time per image and the ratio to libpng writing at compression level 1 with every filter (goal:
// at most 1.2x), the size ratio of the two files, and the peak resident memory of a process that
// canonicalises a 4096 x 4096 image (goal: under 160 MiB).
//
// The canonicaliser is measured on the images whose source file fits its 4 MiB input limit; its
// reference is libpng decoding the same file and writing it at level 1 with every filter.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_children.h"
#include "news/bounded_png_buffer.h"
#include "news/canonical_png.h"
#include "news/canonicalize_image.h"
#include "news/png_test_support.h"

namespace tarnwhistle::bench {
namespace {

using news::testing::Pattern;
using news::testing::Rgba;

constexpr std::string_view kWriteFlag = "--write-source";
constexpr std::string_view kCanonicalizeFlag = "--canonicalize";
// "--encode <case> ours|libpng <count>": encodes one case's pixels `count` times and nothing
// else, so that two such processes can be timed against each other from outside.
constexpr std::string_view kEncodeFlag = "--encode";

struct Case {
  const char* name;
  Pattern pattern;
  std::uint32_t side;
};
constexpr Case kCases[] = {
    {"gradient_noise_512", Pattern::kGradientNoise, 512},
    {"gradient_noise_2048", Pattern::kGradientNoise, 2048},
    {"solid_4096", Pattern::kSolid, 4096},
    {"noise_2048", Pattern::kNoise, 2048},
};

const Rgba& pixels_of(const Case& c) {
  static std::map<std::string, Rgba> cache;
  auto found = cache.find(c.name);
  if (found == cache.end()) {
    found = cache.emplace(c.name, news::testing::make_pixels(c.pattern, c.side, c.side)).first;
  }
  return found->second;
}

std::string canonical_png(const Rgba& image) {
  // Room for the whole stored form: the encoder is measured without the canonicaliser's quota.
  const std::uint64_t raw = (std::uint64_t{image.width} * 4 + 1) * image.height;
  news::BoundedPngBuffer buffer(news::stored_zlib_size(raw) + 64);
  if (!news::encode_canonical_png(image.pixels, image.width, image.height, buffer)) {
    std::abort();
  }
  return buffer.take_bytes();
}

void bm_encode(benchmark::State& state, const Case& c) {
  const Rgba& image = pixels_of(c);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string png = canonical_png(image);
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

void bm_libpng(benchmark::State& state, const Case& c) {
  const Rgba& image = pixels_of(c);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string png = news::testing::libpng_encode_rgba(image, 1);
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

void bm_canonicalize(benchmark::State& state, const std::string& source) {
  for (auto _ : state) {
    news::ImageQuota quota;
    const Result<std::string> png = news::canonicalize_image(source, "image/png", quota);
    if (!png) {
      state.SkipWithError(png.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(png->data());
  }
}

void bm_libpng_decode_encode(benchmark::State& state, const std::string& source) {
  for (auto _ : state) {
    const std::optional<Rgba> image = news::testing::reference_decode_png(source);
    const std::string png = news::testing::libpng_encode_rgba(*image, 1);
    benchmark::DoNotOptimize(png.data());
  }
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int encode_main(char** argv) {
  for (const Case& c : kCases) {
    if (std::string_view(argv[2]) != c.name) {
      continue;
    }
    const Rgba& image = pixels_of(c);
    const bool ours = std::string_view(argv[3]) == "ours";
    std::size_t total = 0;
    for (int i = std::atoi(argv[4]); i > 0; --i) {
      total +=
          ours ? canonical_png(image).size() : news::testing::libpng_encode_rgba(image, 1).size();
    }
    std::printf("%zu\n", total);
    return 0;
  }
  return 2;
}

// Child modes: write the source PNG of a 4096 x 4096 case, or canonicalise a file and nothing
// else, so that the child's peak memory is the canonicaliser's.
int child_main(std::string_view mode, char** argv) {
  if (mode == kWriteFlag) {
    const Pattern pattern =
        std::string_view(argv[3]) == "solid" ? Pattern::kSolid : Pattern::kGradient;
    std::ofstream(argv[2], std::ios::binary)
        << news::testing::libpng_encode_rgba(news::testing::make_pixels(pattern, 4096, 4096), 6);
    return 0;
  }
  const std::string source = read_all(argv[2]);
  news::ImageQuota quota;
  const Result<std::string> png = news::canonicalize_image(source, "image/png", quota);
  if (!png) {
    std::fprintf(stderr, "%s\n", png.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tarnwhistle::bench

int main(int argc, char** argv) {
  using namespace tarnwhistle;
  using namespace tarnwhistle::bench;
  if ((argc == 4 && argv[1] == kWriteFlag) || (argc == 3 && argv[1] == kCanonicalizeFlag)) {
    return child_main(argv[1], argv);
  }
  if (argc == 5 && argv[1] == kEncodeFlag) {
    return encode_main(argv);
  }
  benchmark::Initialize(&argc, argv);

  // Peak memory first, while this process is still small (a child's figure counts it).
  const std::filesystem::path scratch = make_scratch("tw-news-bench");
  std::map<std::string, double> peaks;
  for (const char* kind : {"solid", "gradient"}) {
    const std::string file = (scratch / fmt::format("{}_4096.png", kind)).string();
    run_program({self_path(), std::string(kWriteFlag), file, kind});
    peaks[kind] = run_program({self_path(), std::string(kCanonicalizeFlag), file});
  }

  auto configure = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
  };
  std::map<std::string, std::string> sources;
  for (const Case& c : kCases) {
    configure(benchmark::RegisterBenchmark(fmt::format("encode_canonical_png/{}", c.name).c_str(),
                                           [&c](benchmark::State& s) { bm_encode(s, c); }));
    configure(benchmark::RegisterBenchmark(fmt::format("libpng_level1/{}", c.name).c_str(),
                                           [&c](benchmark::State& s) { bm_libpng(s, c); }));
    std::string source = news::testing::libpng_encode_rgba(pixels_of(c), 6);
    if (source.size() <= news::ImageLimits::kMaxImageBytes) {
      sources[c.name] = std::move(source);
    }
  }
  for (const auto& [name, source] : sources) {
    configure(benchmark::RegisterBenchmark(
        fmt::format("canonicalize_image/{}", name).c_str(),
        [&source](benchmark::State& s) { bm_canonicalize(s, source); }));
    configure(benchmark::RegisterBenchmark(
        fmt::format("libpng_decode_encode_level1/{}", name).c_str(),
        [&source](benchmark::State& s) { bm_libpng_decode_encode(s, source); }));
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  fmt::print("\n{:<22} {:>12} {:>12} {:>12}\n", "image", "time ratio", "size ratio", "goal");
  for (const Case& c : kCases) {
    const std::string ours = fmt::format("encode_canonical_png/{}", c.name);
    const std::string theirs = fmt::format("libpng_level1/{}", c.name);
    const double size_ratio =
        static_cast<double>(canonical_png(pixels_of(c)).size()) /
        static_cast<double>(news::testing::libpng_encode_rgba(pixels_of(c), 1).size());
    fmt::print("{:<22} {:>11.2f}x {:>11.3f}x {:>12}\n", c.name,
               collector.seconds(ours) / collector.seconds(theirs), size_ratio, "<= 1.20x");
  }
  for (const auto& [name, source] : sources) {
    fmt::print("canonicalize_image/{}: {:.2f}x libpng decode + level-1 encode\n", name,
               collector.seconds(fmt::format("canonicalize_image/{}", name)) /
                   collector.seconds(fmt::format("libpng_decode_encode_level1/{}", name)));
  }
  fmt::print(
      "peak RSS of a process that canonicalises a 4096 x 4096 image: {:.1f} MiB solid, "
      "{:.1f} MiB gradient (goal: under 160 MiB)\n",
      peaks["solid"], peaks["gradient"]);
  std::filesystem::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
