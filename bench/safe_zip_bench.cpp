// Extraction of a generated game archive of about 512 MiB (four large files and 4,000 small ones,
// random data stored and text-like data deflated), measured in one run against `unzip -qq` of the
// same archive, `unzip -qq` followed by `sync` (the same durability as our per-file flush), and a
// bare zlib inflate loop over the same entries that writes nothing. Prints the throughput ratios
// and the peak resident memory of the extraction for a 64 MiB and a 512 MiB archive, which must
// not grow with the archive.
//
// Then the same run side by side, call by call and as whole processes (our extraction in a child
// process, `unzip -qq` followed by `sync`), warm and cold cache, for archives of 1,024 and 4,096
// files of 4 KiB and for the mixed archive: the medians, the paired ratios and the load of each
// pair. Goal: at most 1.0x for the small-file archives, at most 0.7x for the mixed one. The
// small-file archives run once more while another process keeps writing a large file to the same
// disk without flushing it (goal: at most 1.1x).
//
// The archives go to $TW_BENCH_DIR, else the system's temporary folder, and are removed at the
// end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

#include "safe_zip/extract.h"
#include "background_writer.h"
#include "bench_children.h"
#include "safe_zip_archive.h"

namespace tarnwhistle::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

void extract_or_abort(const fs::path& archive, const fs::path& destination,
                      const release::Manifest& manifest) {
  const Status result =
      safe_zip::extract_archive(archive, destination, manifest, [] { return Status{}; });
  if (!result) {
    fmt::print(stderr, "extraction failed: {}\n", result.error());
    std::abort();
  }
}

// Child modes of this program. The archives are written and the memory is measured in child
// processes, so this process stays small: on Linux a spawned child's peak (getrusage, as wait4
// reports it) counts the peak of the process that spawned it, which must stay below the
// extraction's own for the figure to be the extraction's.
constexpr std::string_view kWriteFlag = "--write-archive";
constexpr std::string_view kExtractFlag = "--extract-only";
constexpr std::string_view kWriteSmallFlag = "--write-small-files";
constexpr std::uint64_t kSmallFileBytes = 4096;
constexpr int kSmallRounds = 5;
constexpr int kMixedRounds = 3;

GeneratedArchive write_in_child(const fs::path& archive, int small_files, int scale, int seed) {
  const fs::path listing = archive.string() + ".txt";
  (void)run_program({self_path(), std::string(kWriteFlag), archive.string(), listing.string(),
             std::to_string(small_files), std::to_string(scale), std::to_string(seed)});
  GeneratedArchive info = read_listing(listing);
  fs::remove(listing);
  return info;
}

// Gives the peak resident memory in MiB of a process that only extracts the archive.
double extraction_peak_rss(const fs::path& archive, const GeneratedArchive& info,
                           const fs::path& destination) {
  const fs::path listing = archive.string() + ".txt";
  write_listing(listing, info);
  const double peak = run_program({self_path(), std::string(kExtractFlag), archive.string(), listing.string(),
                           destination.string()});
  fs::remove_all(destination);
  fs::remove(listing);
  return peak;
}

GeneratedArchive write_small_in_child(const fs::path& archive, int files, int seed) {
  const fs::path listing = archive.string() + ".txt";
  (void)run_program({self_path(), std::string(kWriteSmallFlag), archive.string(), listing.string(),
                     std::to_string(files), std::to_string(seed)});
  GeneratedArchive info = read_listing(listing);
  fs::remove(listing);
  return info;
}

int child_main(std::string_view mode, char** argv) {
  if (mode == kWriteSmallFlag) {
    write_listing(argv[3], write_small_file_archive(argv[2], std::stoi(argv[4]), kSmallFileBytes,
                                                    std::stoull(argv[5])));
  } else if (mode == kWriteFlag) {
    write_listing(argv[3], write_game_archive(argv[2], std::stoi(argv[4]), std::stoi(argv[5]),
                                              std::stoull(argv[6])));
  } else {
    extract_or_abort(argv[2], argv[4], read_listing(argv[3]).manifest);
  }
  return 0;
}

void bm_safe_zip(benchmark::State& state, const fs::path& archive, const GeneratedArchive& info,
                 const fs::path& destination) {
  for (auto _ : state) {
    extract_or_abort(archive, destination, info.manifest);
    clean(state, destination);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * info.payload_bytes));
}

void bm_unzip(benchmark::State& state, const fs::path& archive, const GeneratedArchive& info,
              const fs::path& destination, bool then_sync) {
  for (auto _ : state) {
    (void)run_program({"unzip", "-qq", archive.string(), "-d", destination.string()});
    if (then_sync) {
      ::sync();
    }
    clean(state, destination);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * info.payload_bytes));
}

// zlib's raw inflate over every deflated entry and a plain read of every stored one, in 64 KiB
// blocks, output thrown away: the floor that any extraction of this archive stands on.
void bm_bare_inflate(benchmark::State& state, const fs::path& archive,
                     const GeneratedArchive& info) {
  std::vector<char> input(64 * 1024);
  std::vector<char> output(64 * 1024);
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    for (const PlacedEntry& entry : info.entries) {
      z_stream stream{};
      if (entry.deflated) {
        inflateInit2(&stream, -MAX_WBITS);
      }
      std::uint64_t next = entry.data_offset;
      const std::uint64_t end = entry.data_offset + entry.compressed_size;
      int code = Z_OK;
      while (next < end || (entry.deflated && code != Z_STREAM_END)) {
        const std::size_t wanted = std::min<std::uint64_t>(input.size(), end - next);
        const ssize_t count = ::pread(fd, input.data(), wanted, static_cast<off_t>(next));
        if (count <= 0 && next < end) {
          std::abort();
        }
        next += static_cast<std::uint64_t>(std::max<ssize_t>(count, 0));
        if (!entry.deflated) {
          continue;
        }
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(count);
        do {
          stream.next_out = reinterpret_cast<Bytef*>(output.data());
          stream.avail_out = static_cast<uInt>(output.size());
          code = inflate(&stream, Z_NO_FLUSH);
          if (code != Z_OK && code != Z_STREAM_END) {
            std::abort();
          }
          benchmark::DoNotOptimize(output.data());
        } while (stream.avail_out == 0 && code != Z_STREAM_END);
      }
      if (entry.deflated) {
        inflateEnd(&stream);
      }
    }
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * info.payload_bytes));
}

// How the disk is while a side-by-side run measures.
struct Condition {
  const char* name;
  bool cold;
  // Another process writes to the same disk throughout.
  bool busy;
};

// One archive of the side-by-side run: our extraction in a child process against unzip, then
// sync, each call into its own folder under `outputs`, removed after the last round.
void bm_paired(benchmark::State& state, std::string_view name, const fs::path& archive, const GeneratedArchive& info,
               const fs::path& outputs, int rounds, const Condition& condition) {
  const fs::path listing = archive.string() + ".txt";
  write_listing(listing, info);
  for (auto _ : state) {
    std::optional<BackgroundWriter> writer;
    if (condition.busy) {
      writer.emplace(outputs.parent_path() / "background-writer.bin");
    }
    const PairedFigures figures = run_paired(
        rounds, condition.cold,
        [&](int round) {
          (void)run_program({self_path(), std::string(kExtractFlag), archive.string(),
                             listing.string(), (outputs / fmt::format("ours-{}", round)).string()});
        },
        [&](int round) {
          (void)run_program({"unzip", "-qq", archive.string(), "-d",
                             (outputs / fmt::format("unzip-{}", round)).string()});
          ::sync();
        });
    writer.reset();
    report_paired(state, name, figures);
    fs::remove_all(outputs);
    ::sync();
  }
  fs::remove(listing);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * info.payload_bytes));
}

}  // namespace
}  // namespace tarnwhistle::bench

int main(int argc, char** argv) {
  using namespace tarnwhistle::bench;
  if ((argc == 7 && argv[1] == kWriteFlag) || (argc == 5 && argv[1] == kExtractFlag) ||
      (argc == 6 && argv[1] == kWriteSmallFlag)) {
    return child_main(argv[1], argv);
  }
  benchmark::Initialize(&argc, argv);
  const fs::path scratch = make_scratch("tw-zip-bench");

  // Both archives hold the same number of files (what the walk keeps grows with that, up to
  // 4,096) and differ eightfold in bytes.
  const GeneratedArchive small = write_in_child(scratch / "small.zip", 4000, 8, 1);
  const double rss_small = extraction_peak_rss(scratch / "small.zip", small, scratch / "out");
  fs::remove(scratch / "small.zip");
  const GeneratedArchive large = write_in_child(scratch / "client.zip", 4000, 1, 2);
  const double rss_large = extraction_peak_rss(scratch / "client.zip", large, scratch / "out");
  rusage own{};
  getrusage(RUSAGE_SELF, &own);
  const double rss_floor = static_cast<double>(own.ru_maxrss) / 1024.0;
  ::sync();

  const fs::path archive = scratch / "client.zip";
  const fs::path out = scratch / "out";
  auto configure = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  };
  configure(benchmark::RegisterBenchmark("safe_zip_extract", [&](benchmark::State& s) {
    bm_safe_zip(s, archive, large, out);
  }));
  configure(benchmark::RegisterBenchmark("unzip", [&](benchmark::State& s) {
    bm_unzip(s, archive, large, out, false);
  }));
  configure(benchmark::RegisterBenchmark("unzip_then_sync", [&](benchmark::State& s) {
    bm_unzip(s, archive, large, out, true);
  }));
  configure(benchmark::RegisterBenchmark("bare_zlib_inflate", [&](benchmark::State& s) {
    bm_bare_inflate(s, archive, large);
  }));
  const GeneratedArchive files_1024 = write_small_in_child(scratch / "files-1024.zip", 1024, 3);
  const GeneratedArchive files_4096 = write_small_in_child(scratch / "files-4096.zip", 4096, 4);
  const struct {
    std::string name;
    fs::path archive;
    const GeneratedArchive* info;
    int rounds;
    bool busy_too;
  } paired[] = {{"1024_files_4KiB", scratch / "files-1024.zip", &files_1024, kSmallRounds, true},
                {"4096_files_4KiB", scratch / "files-4096.zip", &files_4096, kSmallRounds, true},
                {"mixed", archive, &large, kMixedRounds, false}};
  static constexpr Condition kConditions[] = {
      {"warm", false, false}, {"cold", true, false}, {"warm_busy_disk", false, true}};
  for (const auto& entry : paired) {
    for (const Condition& condition : kConditions) {
      if (condition.busy && !entry.busy_too) {
        continue;
      }
      const std::string name =
          fmt::format("side_by_side_vs_unzip_sync/{}/{}", entry.name, condition.name);
      benchmark::RegisterBenchmark(
          name.c_str(),
          [&entry, &condition, &scratch, name](benchmark::State& s) {
            bm_paired(s, name, entry.archive, *entry.info, scratch / "paired", entry.rounds,
                      condition);
          })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
    }
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  if (collector.ran("safe_zip_extract") && collector.ran("unzip") &&
      collector.ran("unzip_then_sync") && collector.ran("bare_zlib_inflate")) {
    const double ours = collector.seconds("safe_zip_extract");
    fmt::print("\narchive: {:.0f} MiB, {} files, {:.0f} MiB of payload\n",
               static_cast<double>(large.archive_bytes) / kMiB, large.manifest.files.size(),
               static_cast<double>(large.payload_bytes) / kMiB);
    fmt::print("throughput vs unzip -qq:            {:.2f}x (goal: at least 0.90x)\n",
               collector.seconds("unzip") / ours);
    fmt::print("throughput vs unzip -qq, then sync: {:.2f}x\n",
               collector.seconds("unzip_then_sync") / ours);
    fmt::print("throughput vs bare zlib inflate:    {:.2f}x\n",
               collector.seconds("bare_zlib_inflate") / ours);
  }
  fmt::print("peak RSS of a process that extracts: {:.1f} MiB for the {:.0f} MiB archive, "
             "{:.1f} MiB for the {:.0f} MiB one of the same file count (floor from the spawning "
             "process: {:.1f} MiB)\n",
             rss_small, static_cast<double>(small.archive_bytes) / kMiB, rss_large,
             static_cast<double>(large.archive_bytes) / kMiB, rss_floor);
  fs::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
