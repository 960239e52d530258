// The structural walk of a ZIP archive: the end record, every central directory record, every
// local header and every data descriptor, each bound to the signed inventory. Validation is this
// walk; the ZIP reader runs the same walk and extracts only what it returned, so the archive is
// never read two ways.
//
// Only headers are read: no entry data is read or decompressed, and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "safe_zip/byte_source.h"
#include "safe_zip/inventory_index.h"
#include "safe_zip/zip_format.h"

namespace tarnwhistle::safe_zip {

// One entry as the walk accepted it.
struct WalkedEntry {
  std::string name;
  Method method = Method::kStored;
  // The CRC-32 of the central record, which the local header and any descriptor agree with.
  std::uint32_t crc32 = 0;
  // Where the entry's compressed bytes start, and how many there are; they lie wholly before the
  // central directory and share no byte with another entry.
  std::uint64_t data_offset = 0;
  std::uint64_t compressed_size = 0;
};

// Walks the whole archive and gives its entries in central directory order, one for each
// inventory file; or the first refusal: the texts of read_end_record, "Truncated central
// record", "Invalid central record", "ZIP name bounds refused", "NonASCII ZIP name", the entry
// path rule's texts, "Duplicate ZIP entry", "ZIP actual count exceeded", "ZIP file not signed",
// "ZIP64/encryption/compression refused", "ZIP link/special/reparse refused", "ZIP file size
// mismatch", the extra field rule's texts, "ZIP local offset invalid", "ZIP local header
// differs", "ZIP local name differs", "ZIP compressed bounds refused", "ZIP local sizes/CRC
// differ", "ZIP local descriptor fields differ", "ZIP descriptor truncated", "ZIP descriptor
// differs", "ZIP actual inventory differs", "ZIP overlapping entries refused", and "Filesystem
// refused: {}" for a failed read.
[[nodiscard]] Result<std::vector<WalkedEntry>> walk_archive(const ByteSource& source,
                                                            const InventoryIndex& inventory);

}  // namespace tarnwhistle::safe_zip
