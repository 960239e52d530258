// ZIP reader over the walked entries.
#include "safe_zip/zip_reader.h"

#include "safe_zip/inventory_index.h"

namespace tarnwhistle::safe_zip {

Result<ZipReader> ZipReader::open(std::unique_ptr<ByteSource> source,
                                  std::span<const release::InventoryFile> inventory) {
  TW_ASSIGN_OR_RETURN(std::vector<WalkedEntry> entries,
                      walk_archive(*source, InventoryIndex(inventory)));
  return ZipReader(std::move(source), std::move(entries));
}

Result<EntryReader> ZipReader::open_entry(std::size_t index) const {
  if (index >= entries_.size()) {
    return fail("ZIP entry index out of range");
  }
  return EntryReader::open(*source_, entries_[index]);
}

}  // namespace tarnwhistle::safe_zip
