// Feeds arbitrary bytes to the archive walk that validate_archive runs (through a memory source,
// so no file is written per input), and streams every entry of an accepted archive through the
// entry reader as the extraction does, stopping at the inventory size as its quota would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "safe_zip/byte_source.h"
#include "safe_zip/extract.h"
#include "safe_zip/zip_reader.h"

namespace {

using tarnwhistle::release::InventoryFile;

// The seed corpus holds archives of these three files, so mutations start past the name, size
// and count checks. Digests play no part in the walk.
const std::vector<InventoryFile>& inventory() {
  static const std::vector<InventoryFile> files = {
      {"Tarnwhistle.exe", 1000, std::string(64, '0')},
      {"data/readme.txt", 8, std::string(64, '0')},
      {"data/levels/one.bin", 3000, std::string(64, '0')},
  };
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwhistle::safe_zip;
  auto source = std::make_unique<MemorySource>(
      std::string_view(reinterpret_cast<const char*>(data), size));
  auto reader = ZipReader::open(std::move(source), inventory());
  if (!reader) {
    return 0;
  }
  std::vector<char> block(kBlockSize);
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    auto entry = reader->open_entry(i);
    if (!entry) {
      continue;
    }
    std::uint64_t limit = 0;
    for (const InventoryFile& file : inventory()) {
      if (file.path == entry->name()) {
        limit = file.size;
      }
    }
    std::uint64_t total = 0;
    while (total <= limit) {
      auto count = entry->read(block);
      if (!count || *count == 0) {
        break;
      }
      total += *count;
    }
  }
  return 0;
}
