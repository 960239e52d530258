// The backwards search for the end record and the checks on its fields.
#include "safe_zip/end_record.h"

#include <algorithm>
#include <string>

#include "release/check.h"
#include "safe_zip/zip_format.h"

namespace tarnwhistle::safe_zip {

using release::ensure;

std::optional<std::size_t> find_end_of_central_directory(std::string_view tail) {
  if (tail.size() < kEndSize) {
    return std::nullopt;
  }
  // Highest first, so a signature hidden in a comment never wins over the real record after it;
  // the comment length must end the file, so a record followed by junk is not taken either.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (read_u32(tail, i) == kEndSignature &&
        i + kEndSize + read_u16(tail, i + end_field::kCommentLength) == tail.size()) {
      return i;
    }
  }
  return std::nullopt;
}

Result<EndRecord> read_end_record(const ByteSource& source, std::size_t inventory_count) {
  TW_ASSIGN_OR_RETURN_WRAP(const std::uint64_t size, source.size(), "Filesystem refused: {}");
  TW_TRY(ensure(size >= kEndSize, "ZIP end missing"));

  const std::uint64_t tail_start = size - std::min<std::uint64_t>(size, kMaxTail);
  std::string tail(size - tail_start, '\0');
  TW_TRY_WRAP(read_exact(source, tail_start, tail), "Filesystem refused: {}");
  const std::optional<std::size_t> found = find_end_of_central_directory(tail);
  TW_TRY(ensure(found.has_value(), "ZIP end missing"));

  const std::string_view record = std::string_view(tail).substr(*found, kEndSize);
  const std::uint16_t disk = read_u16(record, end_field::kDisk);
  const std::uint16_t central_disk = read_u16(record, end_field::kCentralDisk);
  const std::uint16_t disk_entries = read_u16(record, end_field::kDiskEntries);
  EndRecord end;
  end.total_entries = read_u16(record, end_field::kTotalEntries);
  end.central_size = read_u32(record, end_field::kCentralSize);
  end.central_offset = read_u32(record, end_field::kCentralOffset);
  end.record_offset = tail_start + *found;

  TW_TRY(ensure(end.total_entries == inventory_count && end.total_entries <= kMaxEntries &&
                    disk_entries == end.total_entries && disk == 0 && central_disk == 0,
                "ZIP count/split refused"));
  // The directory must end where the record begins: no room for a ZIP64 end record, its
  // locator or any other gap.
  TW_TRY(ensure(end.central_size <= kMaxCentralDirectorySize &&
                    end.central_offset != 0xFFFFFFFF && end.central_end() == end.record_offset,
                "ZIP64/directory bounds refused"));
  return end;
}

}  // namespace tarnwhistle::safe_zip
