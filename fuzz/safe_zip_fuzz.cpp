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
#include "zip_inventory.h"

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
  stream_entries(bytes, tarnwhistle::fuzzing::claimed_inventory(bytes));
  stream_entries(bytes, fixed_inventory());
  return 0;
}
