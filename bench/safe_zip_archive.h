// Writes a large game archive to disk for the extraction benchmark, streaming every file so the
// writer's own memory stays a few MiB whatever the archive's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "release/manifest_types.h"

namespace tarnwhistle::bench {

// Where one entry's stored bytes lie, for the bare inflate loop.
struct PlacedEntry {
  std::uint64_t data_offset = 0;
  std::uint64_t compressed_size = 0;
  bool deflated = false;
};

struct GeneratedArchive {
  release::Manifest manifest;
  std::vector<PlacedEntry> entries;
  std::uint64_t archive_bytes = 0;
  std::uint64_t payload_bytes = 0;
};

// A few large files (random data stored, text-like data deflated) and `small_files` small ones
// of 1 to 128 KiB (70 % random and stored, 30 % text-like and deflated). `scale` divides every
// file's size, so archives of one file count can differ only in bytes. Deterministic for a given
// seed. `large_bytes` sets the size of the large files (the executable gets half of it).
[[nodiscard]] GeneratedArchive write_game_archive(const std::filesystem::path& path,
                                                  int small_files, int scale, std::uint64_t seed,
                                                  std::uint64_t large_bytes = 128ull << 20);

// `files` files of `size` bytes each, the game executable first and the rest 100 to a folder
// (70 % random and stored, 30 % text-like and deflated), as a release of many small scripts,
// translations and shaders looks. Deterministic for a given seed.
[[nodiscard]] GeneratedArchive write_small_file_archive(const std::filesystem::path& path,
                                                        int files, std::uint64_t size,
                                                        std::uint64_t seed);

// The archive's description as text, one file a line, so another process of the benchmark can
// use the archive (generated names hold no blanks).
void write_listing(const std::filesystem::path& path, const GeneratedArchive& archive);
[[nodiscard]] GeneratedArchive read_listing(const std::filesystem::path& path);

}  // namespace tarnwhistle::bench
