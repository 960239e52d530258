// Writes ZIP archives with every header field under the test's control.
//
// `add` makes an entry whose local header, data and central record agree, as a careful writer
// would make them; the test then changes any field, moves sizes into a data descriptor, or
// changes the layout (prepended data, gaps, central records without their own local header for
// overlaps, bytes before and after the end record). Lengths and offsets that the builder would
// compute are optional fields: set one to write a lie.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest_types.h"

namespace tarnwhistle::testing {

struct ZipLocalHeader {
  std::uint32_t signature = 0x04034b50;
  std::uint16_t version_needed = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 8;
  std::uint16_t time = 0;
  std::uint16_t date = 0x21;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::optional<std::uint16_t> name_length;  // default: name.size()
  std::optional<std::uint16_t> extra_length;  // default: extra.size()
  std::string name;
  std::string extra;
};

struct ZipCentralRecord {
  std::uint32_t signature = 0x02014b50;
  std::uint16_t version_made_by = 0x031E;  // Unix, 3.0
  std::uint16_t version_needed = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 8;
  std::uint16_t time = 0;
  std::uint16_t date = 0x21;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::optional<std::uint16_t> name_length;     // default: name.size()
  std::optional<std::uint16_t> extra_length;    // default: extra.size()
  std::optional<std::uint16_t> comment_length;  // default: comment.size()
  std::uint16_t disk_start = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0100644u << 16;  // regular file, rw-r--r--
  std::optional<std::uint32_t> local_offset;  // default: where this entry's local header went
  std::string name;
  std::string extra;
  std::string comment;
};

struct ZipDescriptor {
  bool with_signature = true;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
};

struct ZipEntry {
  std::string content;  // the uncompressed bytes, for the inventory
  std::string gap_before;  // written just before the local header
  bool write_local = true;  // false: the central record only (set its local_offset)
  ZipLocalHeader local;
  std::string data;  // the bytes after the local header: stored or raw deflate
  std::optional<ZipDescriptor> descriptor;
  ZipCentralRecord central;
};

struct ZipEnd {
  std::uint32_t signature = 0x06054b50;
  std::uint16_t disk = 0;
  std::uint16_t central_disk = 0;
  std::optional<std::uint16_t> disk_entries;    // default: entry count
  std::optional<std::uint16_t> total_entries;   // default: entry count
  std::optional<std::uint32_t> central_size;    // default: bytes of the central records
  std::optional<std::uint32_t> central_offset;  // default: where they start
  std::optional<std::uint16_t> comment_length;  // default: comment.size()
  std::string comment;
};

class ZipBuilder {
 public:
  static constexpr std::uint16_t kStored = 0;
  static constexpr std::uint16_t kDeflated = 8;

  // Adds an entry with agreeing headers. kDeflated compresses `content` with raw deflate; any
  // other method stores it as is under that method number. The reference stays valid.
  ZipEntry& add(std::string_view name, std::string_view content, std::uint16_t method = kDeflated);

  // Moves the entry's CRC-32 and sizes into a data descriptor: flag bit 3, local fields zero.
  static void use_descriptor(ZipEntry& entry, bool with_signature = true);

  // The archive's bytes.
  [[nodiscard]] std::string build() const;

  // The inventory that matches the added entries: name, content size and SHA-256.
  [[nodiscard]] std::vector<release::InventoryFile> inventory() const;
  // A manifest holding that inventory; only `files` matters to the archive code.
  [[nodiscard]] release::Manifest manifest() const;

  // The bytes of one local header (fixed part, name and extra field).
  [[nodiscard]] static std::string local_header_bytes(const ZipLocalHeader& header);
  // The bytes of one central record; `local_offset` unless the record sets its own.
  [[nodiscard]] static std::string central_record_bytes(const ZipCentralRecord& record,
                                                        std::uint32_t local_offset);
  // The bytes of an end record and its comment, with the given values unless it sets its own.
  [[nodiscard]] static std::string end_record_bytes(const ZipEnd& end, std::uint16_t entries,
                                                    std::uint32_t central_size,
                                                    std::uint32_t central_offset);
  // Raw deflate of `content` (no zlib wrapper), as ZIP stores it.
  [[nodiscard]] static std::string deflate_raw(std::string_view content, int level = 6);
  [[nodiscard]] static std::uint32_t crc32_of(std::string_view content);

  std::deque<ZipEntry> entries;
  std::string prefix;      // before the first entry
  std::string before_central;  // after the last entry's data
  std::string before_end;  // between the central directory and the end record
  ZipEnd end;
  std::string trailer;  // after the end record's comment
};

}  // namespace tarnwhistle::testing
