// Finding and checking the end of central directory record: the one place where the archive
// walk starts, and where split archives, ZIP64 and gaps before the record are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "safe_zip/byte_source.h"

namespace tarnwhistle::safe_zip {

// The values of the end record that the walk keeps.
struct EndRecord {
  std::uint64_t total_entries = 0;
  std::uint64_t central_size = 0;
  std::uint64_t central_offset = 0;
  // Absolute offset of the record itself; the central directory must end exactly here.
  std::uint64_t record_offset = 0;

  [[nodiscard]] std::uint64_t central_end() const { return central_offset + central_size; }
};

// The offset within `tail` (the last bytes of the file) of the end record whose comment ends
// exactly at the last byte, the highest such offset when several qualify; none when no offset
// does. A signature whose comment length does not reach the end exactly is passed over.
[[nodiscard]] std::optional<std::size_t> find_end_of_central_directory(std::string_view tail);

// Reads the tail of the archive, finds the end record and checks it against the number of
// inventory files: "ZIP end missing", "ZIP count/split refused", "ZIP64/directory bounds
// refused", or "Filesystem refused: {}" for a failed size query or read.
[[nodiscard]] Result<EndRecord> read_end_record(const ByteSource& source,
                                                std::size_t inventory_count);

}  // namespace tarnwhistle::safe_zip
