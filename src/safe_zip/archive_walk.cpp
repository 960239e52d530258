// The archive walk. Every size and offset is a 32-bit field widened to 64 bits before any
// addition, so no sum below can wrap.
#include "safe_zip/archive_walk.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "safe_zip/end_record.h"
#include "safe_zip/entry_ranges.h"
#include "safe_zip/extra_fields.h"

namespace tarnwhistle::safe_zip {
namespace {

using release::ensure;

// What a central record says about its entry, once checked.
struct CentralEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_offset = 0;
};

Result<std::string> read_bytes(const ByteSource& source, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  TW_TRY_WRAP(read_exact(source, offset, bytes), "Filesystem refused: {}");
  return bytes;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// One walk over the archive; the state the steps share.
class Walk {
 public:
  Walk(const ByteSource& source, const InventoryIndex& inventory, const EndRecord& end)
      : source_(source), inventory_(inventory), end_(end) {}

  Result<std::vector<WalkedEntry>> run();

 private:
  // Reads and checks the central record at `position`; gives the entry and moves `position` to
  // the next record.
  Result<CentralEntry> read_central(std::uint64_t& position);
  // Checks the entry's local header and data descriptor against its central record; gives the
  // entry's data offset and records its range.
  Result<std::uint64_t> check_local(const CentralEntry& central);
  Status check_descriptor(const CentralEntry& central, std::uint64_t data_end);

  const ByteSource& source_;
  const InventoryIndex& inventory_;
  const EndRecord end_;
  std::unordered_set<std::string> seen_;
  std::vector<EntryRange> ranges_;
};

Result<std::vector<WalkedEntry>> Walk::run() {
  std::vector<WalkedEntry> entries;
  const std::uint64_t central_end = end_.central_end();
  std::uint64_t position = end_.central_offset;
  while (position < central_end) {
    TW_ASSIGN_OR_RETURN(CentralEntry central, read_central(position));
    TW_ASSIGN_OR_RETURN(const std::uint64_t data_offset, check_local(central));
    entries.push_back(WalkedEntry{.name = std::move(central.name),
                                  .method = static_cast<Method>(central.method),
                                  .crc32 = central.crc32,
                                  .data_offset = data_offset,
                                  .compressed_size = central.compressed_size});
  }
  // With the name checks this makes entries and inventory files correspond one to one.
  TW_TRY(ensure(seen_.size() == end_.total_entries && position == central_end,
                "ZIP actual inventory differs"));
  std::sort(ranges_.begin(), ranges_.end(),
            [](const EntryRange& a, const EntryRange& b) { return a.start < b.start; });
  TW_TRY(ensure(ranges_disjoint(ranges_), "ZIP overlapping entries refused"));
  return entries;
}

Result<CentralEntry> Walk::read_central(std::uint64_t& position) {
  const std::uint64_t central_end = end_.central_end();
  TW_TRY(ensure(central_end - position >= kCentralSize, "Truncated central record"));
  TW_ASSIGN_OR_RETURN(const std::string fixed, read_bytes(source_, position, kCentralSize));
  TW_TRY(ensure(read_u32(fixed, 0) == kCentralSignature, "Invalid central record"));

  const std::uint64_t name_length = read_u16(fixed, central_field::kNameLength);
  const std::uint64_t extra_length = read_u16(fixed, central_field::kExtraLength);
  const std::uint64_t comment_length = read_u16(fixed, central_field::kCommentLength);
  TW_TRY(ensure(name_length >= 1 && name_length <= kMaxNameLength &&
                    position + kCentralSize + name_length + extra_length + comment_length <=
                        central_end,
                "ZIP name bounds refused"));

  CentralEntry entry;
  TW_ASSIGN_OR_RETURN(entry.name, read_bytes(source_, position + kCentralSize, name_length));
  // Printable ASCII only, before the path rule sees the name: no control bytes and no byte whose
  // meaning depends on a code page.
  TW_TRY(ensure(std::ranges::all_of(entry.name, [](char c) { return c >= 0x20 && c <= 0x7E; }),
                "NonASCII ZIP name"));
  TW_TRY(safe_fs::check_entry_path(entry.name));
  TW_TRY(ensure(seen_.insert(ascii_lower(entry.name)).second, "Duplicate ZIP entry"));
  TW_TRY(ensure(seen_.size() <= end_.total_entries, "ZIP actual count exceeded"));
  const release::InventoryFile* file = inventory_.find(entry.name);
  TW_TRY(ensure(file != nullptr, "ZIP file not signed"));

  entry.flags = read_u16(fixed, central_field::kFlags);
  entry.method = read_u16(fixed, central_field::kMethod);
  TW_TRY(ensure((entry.flags & kRefusedFlags) == 0 &&
                    read_u16(fixed, central_field::kVersionNeeded) <= kMaxVersionNeeded &&
                    (entry.method == static_cast<std::uint16_t>(Method::kStored) ||
                     entry.method == static_cast<std::uint16_t>(Method::kDeflated)) &&
                    read_u16(fixed, central_field::kDiskStart) == 0,
                "ZIP64/encryption/compression refused"));
  TW_TRY(ensure((read_u32(fixed, central_field::kExternalAttributes) & kRefusedAttributes) == 0,
                "ZIP link/special/reparse refused"));
  entry.crc32 = read_u32(fixed, central_field::kCrc32);
  entry.compressed_size = read_u32(fixed, central_field::kCompressedSize);
  entry.uncompressed_size = read_u32(fixed, central_field::kUncompressedSize);
  TW_TRY(ensure(entry.uncompressed_size == file->size, "ZIP file size mismatch"));

  TW_ASSIGN_OR_RETURN(const std::string extra,
                      read_bytes(source_, position + kCentralSize + name_length, extra_length));
  TW_TRY(check_extra_fields(extra));
  entry.local_offset = read_u32(fixed, central_field::kLocalOffset);
  position += kCentralSize + name_length + extra_length + comment_length;
  return entry;
}

Result<std::uint64_t> Walk::check_local(const CentralEntry& central) {
  const std::uint64_t limit = end_.central_offset;
  const std::uint64_t start = central.local_offset;
  TW_TRY(ensure(start + kLocalSize <= limit, "ZIP local offset invalid"));
  TW_ASSIGN_OR_RETURN(const std::string local, read_bytes(source_, start, kLocalSize));

  const std::uint64_t name_length = read_u16(local, local_field::kNameLength);
  const std::uint64_t extra_length = read_u16(local, local_field::kExtraLength);
  // The local version needed and extra field may differ from the central ones.
  TW_TRY(ensure(read_u32(local, 0) == kLocalSignature &&
                    read_u16(local, local_field::kVersionNeeded) <= kMaxVersionNeeded &&
                    read_u16(local, local_field::kFlags) == central.flags &&
                    name_length == central.name.size() &&
                    read_u16(local, local_field::kMethod) == central.method &&
                    start + kLocalSize + name_length + extra_length <= limit,
                "ZIP local header differs"));
  TW_ASSIGN_OR_RETURN(const std::string name_and_extra,
                      read_bytes(source_, start + kLocalSize, name_length + extra_length));
  const std::string_view view = name_and_extra;
  TW_TRY(ensure(view.substr(0, name_length) == central.name, "ZIP local name differs"));
  TW_TRY(check_extra_fields(view.substr(name_length)));

  const std::uint64_t data_offset = start + kLocalSize + name_length + extra_length;
  TW_TRY(ensure(data_offset + central.compressed_size <= limit, "ZIP compressed bounds refused"));
  const std::uint64_t data_end = data_offset + central.compressed_size;

  const std::uint32_t local_crc = read_u32(local, local_field::kCrc32);
  const std::uint64_t local_compressed = read_u32(local, local_field::kCompressedSize);
  const std::uint64_t local_uncompressed = read_u32(local, local_field::kUncompressedSize);
  if ((central.flags & kDescriptorFlag) == 0) {
    TW_TRY(ensure(local_crc == central.crc32 && local_compressed == central.compressed_size &&
                      local_uncompressed == central.uncompressed_size,
                  "ZIP local sizes/CRC differ"));
    ranges_.push_back({start, data_end});
    return data_offset;
  }
  // Sizes in a data descriptor: a streaming writer leaves the local fields zero.
  TW_TRY(ensure((local_crc == 0 || local_crc == central.crc32) &&
                    (local_compressed == 0 || local_compressed == central.compressed_size) &&
                    (local_uncompressed == 0 || local_uncompressed == central.uncompressed_size),
                "ZIP local descriptor fields differ"));
  TW_TRY(check_descriptor(central, data_end));
  return data_offset;
}

Status Walk::check_descriptor(const CentralEntry& central, std::uint64_t data_end) {
  const std::uint64_t limit = end_.central_offset;
  TW_TRY(ensure(data_end + kDescriptorSize <= limit, "ZIP descriptor truncated"));
  TW_ASSIGN_OR_RETURN(std::string descriptor, read_bytes(source_, data_end, kDescriptorSize));
  std::size_t values = 0;
  // The signature is optional, so a descriptor whose CRC-32 happens to equal it is read as a
  // signed one.
  if (read_u32(descriptor, 0) == kDescriptorSignature) {
    TW_TRY(ensure(data_end + kSignedDescriptorSize <= limit, "ZIP descriptor truncated"));
    TW_ASSIGN_OR_RETURN(descriptor, read_bytes(source_, data_end, kSignedDescriptorSize));
    values = 4;
  }
  TW_TRY(ensure(read_u32(descriptor, values) == central.crc32 &&
                    read_u32(descriptor, values + 4) == central.compressed_size &&
                    read_u32(descriptor, values + 8) == central.uncompressed_size,
                "ZIP descriptor differs"));
  ranges_.push_back({central.local_offset, data_end + descriptor.size()});
  return {};
}

}  // namespace

Result<std::vector<WalkedEntry>> walk_archive(const ByteSource& source,
                                              const InventoryIndex& inventory) {
  TW_ASSIGN_OR_RETURN(const EndRecord end, read_end_record(source, inventory.size()));
  return Walk(source, inventory, end).run();
}

}  // namespace tarnwhistle::safe_zip
