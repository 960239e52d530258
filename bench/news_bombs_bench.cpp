// Decompression bombs and other costly shapes against the image canonicaliser, generated at run
// time (no file of the repository weighs megabytes): PNGs of at most 4 MiB whose image data or
// compressed text inflates to gigabytes, a PNG of 300,000 tiny chunks, and JPEG and WebP files
// that declare far more than they hold. For each: the outcome, the time of one canonicalisation
// in this process, and the peak resident memory of a child process that canonicalises that one
// file and nothing else. Goal for the bombs: refused (or their chunks skipped) in milliseconds
// with under 16 MiB.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_children.h"
#include "news/canonicalize_image.h"
#include "news/image_fixtures.h"
#include "news/image_magic.h"
#include "news/png_bombs.h"

namespace tarnwhistle::bench {
namespace {

using news::testing::ImageHeader;
namespace t = news::testing;

constexpr std::string_view kWriteFlag = "--write";
constexpr std::string_view kCanonicalizeFlag = "--canonicalize";
constexpr std::uint64_t kMiB = 1 << 20;

std::string png_one_pixel(std::uint64_t extra, const std::vector<t::Chunk>& before = {}) {
  const ImageHeader one{1, 1, 8, PNG_COLOR_TYPE_GRAY};
  return t::png_with_image_data(
      one, before, t::split_stream(t::zlib_zeros(t::image_data_size(one) + extra), 65536));
}

struct Bomb {
  const char* name;
  std::function<std::string()> make;
};

const std::vector<Bomb>& bombs() {
  static const std::vector<Bomb> list = {
      // 1 x 1 whose image data inflates to 4,000 MiB.
      {"png_1x1_image_data_4000MiB", [] { return png_one_pixel(4000 * kMiB); }},
      // A valid 4096 x 4096 picture whose image data runs on for 4,000 MiB after the last row.
      {"png_4096x4096_then_4000MiB",
       [] {
         const ImageHeader big{4096, 4096, 1, PNG_COLOR_TYPE_GRAY};
         return t::png_with_image_data(
             big, {},
             t::split_stream(t::zlib_zeros(t::image_data_size(big) + 4000 * kMiB), 65536));
       }},
      // Thirty zTXt and iTXt chunks of 128 MiB each before the image data.
      {"png_30_texts_of_128MiB", [] { return png_one_pixel(0, t::text_bombs(30, 128 * kMiB)); }},
      // 300,000 empty private chunks before the image data.
      {"png_300000_chunks",
       [] { return png_one_pixel(0, std::vector<t::Chunk>(300'000, t::Chunk{"prVt", "", true})); }},
      // A progressive 4096 x 4096 JPEG of one scan per coefficient: 190 scans, refused after 100.
      {"jpeg_4096x4096_190_scans",
       [] {
         return t::write_jpeg({4096, 4096, t::JpegColor::kRgb, t::JpegScans::kOneScanPerCoefficient,
                               95, t::Pattern::kSolid});
       }},
      // The headers of a progressive 4096 x 4096 JPEG and the start of its first scan.
      {"jpeg_4096x4096_progressive_cut",
       [] {
         const std::string whole = t::write_jpeg({4096, 4096, t::JpegColor::kRgb,
                                                  t::JpegScans::kProgressive, 95,
                                                  t::Pattern::kSolid});
         return whole.substr(0, 2048);
       }},
      // 4 MiB of comment markers before a small JPEG.
      {"jpeg_4MiB_of_markers",
       [] {
         const std::string small = t::write_jpeg({16, 16});
         std::string out = small.substr(0, 2);
         while (out.size() + 65537 + small.size() < 4 * kMiB) {
           out += std::string("\xff\xfe\xff\xff", 4) + std::string(65533, 'c');
         }
         return out + small.substr(2);
       }},
      // Lossless and lossy 4096 x 4096 WebP files cut in half.
      {"webp_4096x4096_lossless_cut",
       [] {
         const std::string whole = t::write_webp(t::make_pixels(t::Pattern::kSolid, 4096, 4096),
                                                 t::WebpKind::kLosslessRgb);
         return whole.substr(0, whole.size() / 2);
       }},
      {"webp_4096x4096_lossy_cut",
       [] {
         const std::string whole = t::write_webp(t::make_pixels(t::Pattern::kSolid, 4096, 4096),
                                                 t::WebpKind::kLossy);
         return whole.substr(0, whole.size() / 2);
       }},
  };
  return list;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<std::string> canonicalize(const std::string& image) {
  news::ImageQuota quota;
  return news::canonicalize_image(image, news::accepted_mime(news::recognise_image(image)), quota);
}

std::string outcome(const Result<std::string>& result) {
  return result ? fmt::format("accepted, {} bytes", result->size()) : result.error();
}

void bm_bomb(benchmark::State& state, const std::string& image) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(canonicalize(image));
  }
  state.counters["input_bytes"] = static_cast<double>(image.size());
}

int child_main(std::string_view mode, char** argv) {
  if (mode == kWriteFlag) {
    for (const Bomb& bomb : bombs()) {
      if (std::string_view(argv[2]) == bomb.name) {
        std::ofstream(argv[3], std::ios::binary) << bomb.make();
        return 0;
      }
    }
    return 2;
  }
  (void)canonicalize(read_all(argv[2]));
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
  benchmark::Initialize(&argc, argv);

  // Peak memory first, while this process is still small (a child's figure counts it).
  const std::filesystem::path scratch = make_scratch("tw-news-bombs");
  std::map<std::string, double> peaks;
  std::map<std::string, std::string> files;
  for (const Bomb& bomb : bombs()) {
    const std::string file = (scratch / bomb.name).string();
    run_program({self_path(), std::string(kWriteFlag), bomb.name, file});
    peaks[bomb.name] = run_program({self_path(), std::string(kCanonicalizeFlag), file});
    files[bomb.name] = file;
  }
  std::map<std::string, std::string> images;
  for (const Bomb& bomb : bombs()) {
    images[bomb.name] = read_all(files[bomb.name]);
    benchmark::RegisterBenchmark(
        fmt::format("canonicalize_image/{}", bomb.name).c_str(),
        [&image = images[bomb.name]](benchmark::State& s) { bm_bomb(s, image); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  fmt::print("\n{:<32} {:>9} {:>10} {:>10}  {}\n", "image", "input", "time", "peak RSS", "outcome");
  for (const Bomb& bomb : bombs()) {
    const std::string name = fmt::format("canonicalize_image/{}", bomb.name);
    if (!collector.ran(name)) {
      continue;
    }
    const std::string& image = images[bomb.name];
    fmt::print("{:<32} {:>5.2f} MiB {:>7.1f} ms {:>6.1f} MiB  {}\n", bomb.name,
               static_cast<double>(image.size()) / kMiB, collector.seconds(name) * 1e3,
               peaks[bomb.name], outcome(canonicalize(image)));
  }
  fmt::print("goal for the PNG bombs: milliseconds, under 16 MiB\n");
  std::filesystem::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
