// Streaming writer of the benchmark's game archive. Each file's bytes are generated in 1 MiB
// chunks, hashed, checksummed and stored or deflated as they come; the local header's CRC-32 and
// sizes are patched in once the data is out, as a seeking ZIP writer does.
#include "safe_zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <zlib.h>

#include "release/sha256_stream.h"
#include "support/zip_builder.h"

namespace tarnwhistle::bench {
namespace {

using testing::ZipBuilder;

constexpr std::size_t kChunk = 1 << 20;
constexpr std::uint64_t kMiB = 1 << 20;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

enum class Kind { kRandom, kText };

testing::ZipCentralRecord central_record(const std::string& name, bool deflated,
                                         std::uint32_t crc, std::uint64_t compressed,
                                         std::uint64_t size) {
  testing::ZipCentralRecord record;
  record.name = name;
  record.method = deflated ? ZipBuilder::kDeflated : ZipBuilder::kStored;
  record.crc32 = crc;
  record.compressed_size = static_cast<std::uint32_t>(compressed);
  record.uncompressed_size = static_cast<std::uint32_t>(size);
  return record;
}

// The local header that agrees with a central record.
std::string local_header(const testing::ZipCentralRecord& record) {
  testing::ZipLocalHeader header;
  header.name = record.name;
  header.method = record.method;
  header.crc32 = record.crc32;
  header.compressed_size = record.compressed_size;
  header.uncompressed_size = record.uncompressed_size;
  return ZipBuilder::local_header_bytes(header);
}

// Text-like bytes: words of a fixed vocabulary, which deflate shrinks by about three.
class Filler {
 public:
  explicit Filler(std::uint64_t seed) : rng_(seed) {
    for (std::string& word : words_) {
      const std::size_t length = 2 + rng_.next() % 9;
      for (std::size_t i = 0; i < length; ++i) {
        word.push_back(static_cast<char>('a' + rng_.next() % 26));
      }
    }
  }

  void fill(Kind kind, char* out, std::size_t size) {
    if (kind == Kind::kRandom) {
      for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = rng_.next();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
          out[i + j] = static_cast<char>(value >> (8 * j));
        }
      }
      return;
    }
    std::size_t at = 0;
    while (at < size) {
      const std::uint64_t value = rng_.next();
      const std::string& word = words_[value % words_.size()];
      for (std::size_t j = 0; j < word.size() && at < size; ++j) {
        out[at++] = word[j];
      }
      if (at < size) {
        out[at++] = (value >> 32) % 12 == 0 ? '\n' : ' ';
      }
    }
  }

  Rng& rng() { return rng_; }

 private:
  Rng rng_;
  std::array<std::string, 1024> words_;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
        chunk_(kChunk),
        output_(kChunk + 1024) {
    if (fd_ < 0) {
      throw std::runtime_error("cannot create " + path.string());
    }
  }
  ~ArchiveWriter() { ::close(fd_); }

  void add(const std::string& name, std::uint64_t size, Kind kind, Filler& filler) {
    const bool deflated = kind == Kind::kText;
    const std::uint64_t start = offset_;
    // CRC-32 and sizes are patched in once the data is out.
    write(local_header(central_record(name, deflated, 0, 0, 0)));
    const std::uint64_t data_offset = offset_;

    release::Sha256Stream sha;
    std::uint32_t crc = 0;
    z_stream stream{};
    if (deflated && deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
    std::uint64_t done = 0;
    do {
      const std::size_t count = std::min<std::uint64_t>(kChunk, size - done);
      filler.fill(kind, chunk_.data(), count);
      done += count;
      const std::string_view bytes(chunk_.data(), count);
      sha.update(bytes);
      crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), count));
      if (deflated) {
        deflate_chunk(stream, bytes, done == size ? Z_FINISH : Z_NO_FLUSH);
      } else {
        write(bytes);
      }
    } while (done < size);
    if (deflated) {
      deflateEnd(&stream);
    }
    const std::uint64_t compressed = offset_ - data_offset;

    const testing::ZipCentralRecord record = central_record(name, deflated, crc, compressed, size);
    // CRC-32, compressed and uncompressed size sit at offset 14 of the local header.
    const std::string fields = local_header(record).substr(14, 12);
    if (::pwrite(fd_, fields.data(), fields.size(), static_cast<off_t>(start + 14)) != 12) {
      throw std::runtime_error("pwrite failed");
    }
    central_ += ZipBuilder::central_record_bytes(record, static_cast<std::uint32_t>(start));
    result_.manifest.files.push_back({name, size, sha.finish_hex()});
    result_.entries.push_back({data_offset, compressed, deflated});
    result_.payload_bytes += size;
  }

  GeneratedArchive finish() {
    const std::uint64_t central_offset = offset_;
    write(central_);
    write(ZipBuilder::end_record_bytes({}, static_cast<std::uint16_t>(result_.entries.size()),
                                       static_cast<std::uint32_t>(central_.size()),
                                       static_cast<std::uint32_t>(central_offset)));
    result_.archive_bytes = offset_;
    result_.manifest.format = 1;
    return std::move(result_);
  }

 private:
  void deflate_chunk(z_stream& stream, std::string_view bytes, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int code = Z_OK;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output_.data());
      stream.avail_out = static_cast<uInt>(output_.size());
      code = deflate(&stream, flush);
      write(std::string_view(output_.data(), output_.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
      if (count <= 0) {
        throw std::runtime_error("write failed");
      }
      bytes.remove_prefix(static_cast<std::size_t>(count));
      offset_ += static_cast<std::uint64_t>(count);
    }
  }

  int fd_;
  std::uint64_t offset_ = 0;
  std::vector<char> chunk_;
  std::vector<char> output_;
  std::string central_;
  GeneratedArchive result_;
};

}  // namespace

GeneratedArchive write_game_archive(const std::filesystem::path& path, int small_files, int scale,
                                    std::uint64_t seed, std::uint64_t large_bytes) {
  Filler filler(seed);
  ArchiveWriter writer(path);
  const std::uint64_t large = large_bytes / static_cast<std::uint64_t>(scale);
  writer.add("Tarnwhistle.exe", large / 2, Kind::kText, filler);
  writer.add("data/packs/textures.pak", large, Kind::kRandom, filler);
  writer.add("data/packs/audio.pak", large, Kind::kRandom, filler);
  writer.add("data/packs/scripts.pak", large, Kind::kText, filler);
  for (int i = 0; i < small_files; ++i) {
    const std::uint64_t size = (1024 + filler.rng().next() % (127 * 1024)) / static_cast<std::uint64_t>(scale);
    const Kind kind = filler.rng().next() % 10 < 7 ? Kind::kRandom : Kind::kText;
    writer.add(fmt::format("data/assets/d{:02}/asset-{:04}.bin", i / 100, i), size, kind, filler);
  }
  return writer.finish();
}

GeneratedArchive write_small_file_archive(const std::filesystem::path& path, int files,
                                          std::uint64_t size, std::uint64_t seed) {
  Filler filler(seed);
  ArchiveWriter writer(path);
  writer.add("Tarnwhistle.exe", size, Kind::kText, filler);
  for (int i = 1; i < files; ++i) {
    const Kind kind = filler.rng().next() % 10 < 7 ? Kind::kRandom : Kind::kText;
    writer.add(fmt::format("data/scripts/d{:02}/script-{:04}.bin", i / 100, i), size, kind, filler);
  }
  return writer.finish();
}

void write_listing(const std::filesystem::path& path, const GeneratedArchive& archive) {
  std::ofstream out(path);
  out << archive.archive_bytes << '\n';
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const release::InventoryFile& file = archive.manifest.files[i];
    const PlacedEntry& entry = archive.entries[i];
    out << file.path << ' ' << file.size << ' ' << file.sha256 << ' ' << entry.data_offset << ' '
        << entry.compressed_size << ' ' << entry.deflated << '\n';
  }
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

GeneratedArchive read_listing(const std::filesystem::path& path) {
  GeneratedArchive archive;
  archive.manifest.format = 1;
  std::ifstream in(path);
  in >> archive.archive_bytes;
  release::InventoryFile file;
  PlacedEntry entry;
  while (in >> file.path >> file.size >> file.sha256 >> entry.data_offset >>
         entry.compressed_size >> entry.deflated) {
    archive.manifest.files.push_back(file);
    archive.entries.push_back(entry);
    archive.payload_bytes += file.size;
  }
  return archive;
}

}  // namespace tarnwhistle::bench
