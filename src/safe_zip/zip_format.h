// The parts of the ZIP layout that the archive walk reads: record signatures, fixed-part sizes,
// field offsets and the narrow limits the launcher accepts. Offsets follow PKWARE's APPNOTE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwhistle::safe_zip {

inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;

inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kDescriptorSize = 12;
inline constexpr std::size_t kSignedDescriptorSize = 16;
// The end record plus the longest comment it can carry.
inline constexpr std::size_t kMaxTail = kEndSize + 0xFFFF;

inline constexpr std::uint64_t kMaxEntries = 4096;
inline constexpr std::uint64_t kMaxCentralDirectorySize = 0x1000000;
inline constexpr std::size_t kMaxNameLength = 240;
inline constexpr std::uint16_t kMaxVersionNeeded = 44;
// Only bits 1 and 2 (deflate options), 3 (data descriptor) and 11 (UTF-8 names) may be set.
inline constexpr std::uint16_t kRefusedFlags = 0xF7F1;
inline constexpr std::uint16_t kDescriptorFlag = 0x0008;
// Unix file-type bits 12 to 14 in the high half, the Windows reparse-point attribute in the low.
inline constexpr std::uint32_t kRefusedAttributes = 0x70000400;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;

enum class Method : std::uint16_t { kStored = 0, kDeflated = 8 };

// End of central directory record.
namespace end_field {
inline constexpr std::size_t kDisk = 4;
inline constexpr std::size_t kCentralDisk = 6;
inline constexpr std::size_t kDiskEntries = 8;
inline constexpr std::size_t kTotalEntries = 10;
inline constexpr std::size_t kCentralSize = 12;
inline constexpr std::size_t kCentralOffset = 16;
inline constexpr std::size_t kCommentLength = 20;
}  // namespace end_field

// Central directory record.
namespace central_field {
inline constexpr std::size_t kVersionNeeded = 6;
inline constexpr std::size_t kFlags = 8;
inline constexpr std::size_t kMethod = 10;
inline constexpr std::size_t kCrc32 = 16;
inline constexpr std::size_t kCompressedSize = 20;
inline constexpr std::size_t kUncompressedSize = 24;
inline constexpr std::size_t kNameLength = 28;
inline constexpr std::size_t kExtraLength = 30;
inline constexpr std::size_t kCommentLength = 32;
inline constexpr std::size_t kDiskStart = 34;
inline constexpr std::size_t kExternalAttributes = 38;
inline constexpr std::size_t kLocalOffset = 42;
}  // namespace central_field

// Local file header.
namespace local_field {
inline constexpr std::size_t kVersionNeeded = 4;
inline constexpr std::size_t kFlags = 6;
inline constexpr std::size_t kMethod = 8;
inline constexpr std::size_t kCrc32 = 14;
inline constexpr std::size_t kCompressedSize = 18;
inline constexpr std::size_t kUncompressedSize = 22;
inline constexpr std::size_t kNameLength = 26;
inline constexpr std::size_t kExtraLength = 28;
}  // namespace local_field

// Little-endian fields of a record held in memory; the caller has checked that the record is
// long enough.
[[nodiscard]] inline std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

[[nodiscard]] inline std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read_u16(bytes, at)) |
         static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16;
}

}  // namespace tarnwhistle::safe_zip
