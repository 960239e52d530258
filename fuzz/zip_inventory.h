// What a fuzzed ZIP archive claims, read leniently from its central directory without any of the
// archive walk's checks, and a repair of its CRC-32 and size fields, so the ZIP targets can derive
// the signed inventory and the checksums a mutated archive would need to get past the walk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "release/manifest_types.h"
#include "safe_zip/zip_format.h"

namespace tarnwhistle::fuzzing {

// Where a central record lies, and its name.
struct CentralRecord {
  std::size_t at = 0;
  std::string name;
};

// The central records the end record points to, up to the first that does not fit.
inline std::vector<CentralRecord> central_records(std::string_view bytes) {
  using namespace safe_zip;
  constexpr std::size_t kMaxRecords = 256;
  std::vector<CentralRecord> records;
  if (bytes.size() < kEndSize) {
    return records;
  }
  // The end record starts within the last 22 + 65535 bytes (its comment at most that long).
  const std::size_t lowest = bytes.size() > kMaxTail ? bytes.size() - kMaxTail : 0;
  std::size_t end = bytes.size() - kEndSize;
  while (read_u32(bytes, end) != kEndSignature) {
    if (end == lowest) {
      return records;
    }
    --end;
  }
  const std::size_t count = read_u16(bytes, end + end_field::kTotalEntries);
  std::size_t at = read_u32(bytes, end + end_field::kCentralOffset);
  for (std::size_t i = 0; i < std::min(count, kMaxRecords); ++i) {
    if (at > bytes.size() || bytes.size() - at < kCentralSize ||
        read_u32(bytes, at) != kCentralSignature) {
      break;
    }
    const std::size_t name_size = read_u16(bytes, at + central_field::kNameLength);
    if (bytes.size() - at < kCentralSize + name_size) {
      break;
    }
    records.push_back({at, std::string(bytes.substr(at + kCentralSize, name_size))});
    at += kCentralSize + name_size + read_u16(bytes, at + central_field::kExtraLength) +
          read_u16(bytes, at + central_field::kCommentLength);
  }
  return records;
}

// Every central record's name and uncompressed size, each name once (a repeated name is the
// walk's to refuse). Digests play no part in the walk or the streaming.
inline std::vector<release::InventoryFile> claimed_inventory(std::string_view bytes) {
  std::vector<release::InventoryFile> files;
  for (CentralRecord& record : central_records(bytes)) {
    if (std::none_of(files.begin(), files.end(),
                     [&](const release::InventoryFile& file) { return file.path == record.name; })) {
      files.push_back({std::move(record.name),
                       safe_zip::read_u32(bytes, record.at + safe_zip::central_field::kUncompressedSize),
                       std::string(64, '0')});
    }
  }
  return files;
}

namespace zip_repair_detail {

inline void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  if (at <= bytes.size() && bytes.size() - at >= 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
  }
}

// The bytes an entry's data gives: stored as is, deflated through raw inflate up to its first
// error or `cap` bytes. Only the CRC-32 and the length are kept.
inline void decoded(std::string_view data, std::uint16_t method, std::uint32_t& crc,
                    std::uint64_t& size) {
  constexpr std::uint64_t kCap = 16 << 20;
  crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  if (method != 8) {
    crc = static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    size = data.size();
    return;
  }
  size = 0;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    return;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::vector<Bytef> block(64 * 1024);
  int result = Z_OK;
  while (result == Z_OK && size < kCap) {
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = block.size() - stream.avail_out;
    crc = static_cast<std::uint32_t>(crc32_z(crc, block.data(), produced));
    size += produced;
    if (produced == 0 && result == Z_OK) {
      break;
    }
  }
  inflateEnd(&stream);
}

}  // namespace zip_repair_detail

// Sets every CRC-32 field of each entry (central record, local header, data descriptor) to the
// CRC-32 of what its data decodes to, and every uncompressed size field to that length, so that a
// mutated entry's data gets past the walk and reaches inflate and the extraction. The sizes stay
// as they are when bit 15 of the entry's internal attributes (a bit no writer sets, and the walk
// ignores) is set: an entry longer than it says then reaches the extraction's quota. A local
// field that a streaming writer left zero stays zero.
inline void repair_checksums(std::string& bytes) {
  constexpr std::size_t kInternalAttributes = 36;
  using namespace safe_zip;
  using zip_repair_detail::write_u32;
  for (const CentralRecord& record : central_records(bytes)) {
    const std::string_view view = bytes;
    const std::size_t local = read_u32(view, record.at + central_field::kLocalOffset);
    if (local > bytes.size() || bytes.size() - local < kLocalSize) {
      continue;
    }
    const std::size_t data = local + kLocalSize + read_u16(view, local + local_field::kNameLength) +
                             read_u16(view, local + local_field::kExtraLength);
    const std::size_t compressed = read_u32(view, record.at + central_field::kCompressedSize);
    if (data > bytes.size() || bytes.size() - data < compressed) {
      continue;
    }
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    zip_repair_detail::decoded(view.substr(data, compressed),
                               read_u16(view, record.at + central_field::kMethod), crc, size);
    const auto set = [&](std::size_t at, std::uint32_t value, bool keep_zero) {
      if (at + 4 <= bytes.size() && !(keep_zero && read_u32(bytes, at) == 0)) {
        write_u32(bytes, at, value);
      }
    };
    const bool sizes = (read_u16(view, record.at + kInternalAttributes) & 0x8000) == 0;
    const bool streamed = (read_u16(view, record.at + central_field::kFlags) & kDescriptorFlag) != 0;
    set(record.at + central_field::kCrc32, crc, false);
    set(local + local_field::kCrc32, crc, streamed);
    if (sizes) {
      set(record.at + central_field::kUncompressedSize, static_cast<std::uint32_t>(size), false);
      set(local + local_field::kUncompressedSize, static_cast<std::uint32_t>(size), streamed);
    }
    if (streamed && data + compressed + kDescriptorSize <= bytes.size()) {
      std::size_t values = data + compressed;
      if (read_u32(bytes, values) == kDescriptorSignature) {
        values += 4;
      }
      set(values, crc, false);
      if (sizes) {
        set(values + 8, static_cast<std::uint32_t>(size), false);
      }
    }
  }
}

}  // namespace tarnwhistle::fuzzing
