// The ZIP reader the extraction uses: it opens an archive through the same walk as validation
// and reads only the entries that walk accepted, at the offsets it proved, so validation and
// extraction can never see one archive two ways.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/result.h"
#include "release/manifest_types.h"
#include "safe_zip/archive_walk.h"
#include "safe_zip/byte_source.h"
#include "safe_zip/entry_reader.h"

namespace tarnwhistle::safe_zip {

class ZipReader {
 public:
  // Walks the archive against the inventory; the walk's refusal is the result, unwrapped.
  [[nodiscard]] static Result<ZipReader> open(std::unique_ptr<ByteSource> source,
                                              std::span<const release::InventoryFile> inventory);

  // The entries, in central directory order.
  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }
  // A reader of entry `index`, valid while this reader lives. Fails for an index out of range
  // ("ZIP entry index out of range") or when the inflate state cannot be set up.
  [[nodiscard]] Result<EntryReader> open_entry(std::size_t index) const;

 private:
  ZipReader(std::unique_ptr<ByteSource> source, std::vector<WalkedEntry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}

  std::unique_ptr<ByteSource> source_;
  std::vector<WalkedEntry> entries_;
};

}  // namespace tarnwhistle::safe_zip
