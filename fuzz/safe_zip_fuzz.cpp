// Feeds arbitrary bytes to the archive walk that validate_archive runs (through a memory source,
// so no file is written per input), and streams every entry of an accepted archive through the
// entry reader as the extraction does, stopping at the inventory size as its quota would.
//
// The signed inventory an archive must match is derived from the archive itself: every central
// record's name and size, read leniently here. A mutated archive is then judged by the walk's own
// checks and, once accepted, its entries reach inflate, the CRC-32 check and the quota, instead
// of stopping at a fixed list of names and sizes that almost no mutation still matches. A fixed
// inventory is tried as well, for the refusals that compare the archive with a list it does not
// match.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "safe_zip/byte_source.h"
#include "safe_zip/extract.h"
#include "safe_zip/zip_reader.h"

namespace {

using tarnwhistle::release::InventoryFile;

// The names of the seed corpus archives, with their sizes.
const std::vector<InventoryFile>& fixed_inventory() {
  static const std::vector<InventoryFile> files = {
      {"Tarnwhistle.exe", 1000, std::string(64, '0')},
      {"data/readme.txt", 8, std::string(64, '0')},
      {"data/levels/one.bin", 3000, std::string(64, '0')},
  };
  return files;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// What the archive's central directory claims, read without any of the walk's checks: the name
// and uncompressed size of each record, up to the first that does not fit. Digests play no part
// in the walk or the streaming.
std::vector<InventoryFile> claimed_inventory(std::string_view bytes) {
  constexpr std::size_t kEndSize = 22;
  constexpr std::size_t kCentralSize = 46;
  constexpr std::size_t kMaxEntries = 256;
  std::vector<InventoryFile> files;
  if (bytes.size() < kEndSize) {
    return files;
  }
  // The end record starts within the last 22 + 65535 bytes (its comment at most that long).
  const std::size_t lowest =
      bytes.size() > kEndSize + 0xffff ? bytes.size() - kEndSize - 0xffff : 0;
  std::size_t end = bytes.size() - kEndSize;
  while (bytes.substr(end, 4) != std::string_view("PK\x05\x06", 4)) {
    if (end == lowest) {
      return files;
    }
    --end;
  }
  const std::size_t count = little_endian(bytes, end + 10, 2);
  std::size_t at = little_endian(bytes, end + 16, 4);
  for (std::size_t i = 0; i < std::min(count, kMaxEntries); ++i) {
    if (at > bytes.size() || bytes.size() - at < kCentralSize ||
        bytes.substr(at, 4) != std::string_view("PK\x01\x02", 4)) {
      break;
    }
    const std::size_t name_size = little_endian(bytes, at + 28, 2);
    const std::size_t record_size = kCentralSize + name_size + little_endian(bytes, at + 30, 2) +
                                    little_endian(bytes, at + 32, 2);
    if (bytes.size() - at < kCentralSize + name_size) {
      break;
    }
    std::string name(bytes.substr(at + kCentralSize, name_size));
    // A signed inventory names each file once; a repeated name is the walk's to refuse.
    if (std::none_of(files.begin(), files.end(),
                     [&](const InventoryFile& file) { return file.path == name; })) {
      files.push_back({std::move(name), little_endian(bytes, at + 24, 4), std::string(64, '0')});
    }
    at += record_size;
  }
  return files;
}

// Opens the archive against `inventory` and streams each entry as the extraction does: the
// reader must never hand out more than the entry's inventory size before the quota stops it,
// and a finished entry is exactly that size or a refusal.
void stream_entries(std::string_view bytes, const std::vector<InventoryFile>& inventory) {
  using namespace tarnwhistle::safe_zip;
  auto reader = ZipReader::open(std::make_unique<MemorySource>(bytes), inventory);
  if (!reader) {
    return;
  }
  // The walk gives one entry for each inventory file.
  tarnwhistle::fuzzing::require(reader->entry_count() == inventory.size());
  std::vector<char> block(kBlockSize);
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    auto entry = reader->open_entry(i);
    if (!entry) {
      continue;
    }
    const auto file = std::find_if(inventory.begin(), inventory.end(),
                                   [&](const InventoryFile& f) { return f.path == entry->name(); });
    tarnwhistle::fuzzing::require(file != inventory.end());
    std::uint64_t total = 0;
    while (total <= file->size) {
      auto count = entry->read(block);
      if (!count || *count == 0) {
        break;
      }
      tarnwhistle::fuzzing::require(*count <= block.size());
      total += *count;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  stream_entries(bytes, claimed_inventory(bytes));
  stream_entries(bytes, fixed_inventory());
  return 0;
}
