// The hostile corpus: each archive is a well-formed game archive with one thing made wrong. Every
// case must be refused with its own text, by validation when the fault is in the structure and
// by extraction when it is in the data, and nothing may appear outside the new payload folder.
// A second table holds the unusual but honest layouts that must pass.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "safe_zip/archive_fixture.h"
#include "safe_zip/extract.h"
#include "safe_zip/validate.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedWith;
using testing::Succeeded;
using testing::TempDir;
using testing::ZipBuilder;
using testing::ZipEntry;
using namespace testing_support;

using Inventory = std::vector<release::InventoryFile>;

void rename(ZipEntry& entry, std::string_view name) {
  entry.local.name = std::string(name);
  entry.central.name = std::string(name);
}

// Replaces the bytes after the local header and both compressed sizes.
void set_data(ZipEntry& entry, std::string data) {
  entry.data = std::move(data);
  entry.local.compressed_size = static_cast<std::uint32_t>(entry.data.size());
  entry.central.compressed_size = entry.local.compressed_size;
}

void set_crc(ZipEntry& entry, std::uint32_t crc) {
  entry.local.crc32 = crc;
  entry.central.crc32 = crc;
}

// Deflated data for `content` whose headers keep claiming the original size.
void inflate_to(ZipEntry& entry, std::string_view content) {
  set_data(entry, ZipBuilder::deflate_raw(content));
  set_crc(entry, ZipBuilder::crc32_of(content));
}

std::uint32_t central_directory_size(const ZipBuilder& zip) {
  std::size_t size = 0;
  for (const ZipEntry& entry : zip.entries) {
    size += 46 + entry.central.name.size() + entry.central.extra.size() + entry.central.comment.size();
  }
  return static_cast<std::uint32_t>(size);
}

void set_flags(ZipEntry& entry, std::uint16_t flags) {
  entry.local.flags = flags;
  entry.central.flags = flags;
}

void set_method(ZipEntry& entry, std::uint16_t method) {
  entry.local.method = method;
  entry.central.method = method;
}

// The overlapping-file zip bomb: the second entry's local header and data lie inside the first
// entry's stored data, so one piece of data would be extracted twice.
void nest_second_entry(ZipBuilder& zip, std::string_view tail) {
  ZipBuilder scratch;
  const ZipEntry& inner = scratch.add("data/readme.txt", readme_content(), ZipBuilder::kStored);
  zip = ZipBuilder();
  zip.add("Tarnwhistle.exe",
          ZipBuilder::local_header_bytes(inner.local) + inner.data + std::string(tail),
          ZipBuilder::kStored);
  ZipEntry& nested = zip.add("data/readme.txt", readme_content(), ZipBuilder::kStored);
  nested.write_local = false;
  nested.central.local_offset = 30 + 15;
  zip.add("data/levels/one.bin", level_content());
}

// A one-byte overlap: the first entry's data ends with the first byte of the second entry's
// local header signature.
void overlap_by(ZipBuilder& zip, std::size_t overlap) {
  ZipBuilder scratch;
  const ZipEntry& inner = scratch.add("data/readme.txt", readme_content(), ZipBuilder::kStored);
  const std::string header = ZipBuilder::local_header_bytes(inner.local);
  const std::string first = std::string(100, 'x') + header.substr(0, overlap);
  zip = ZipBuilder();
  zip.add("Tarnwhistle.exe", first, ZipBuilder::kStored);
  ZipEntry& second = zip.add("data/readme.txt", readme_content(), ZipBuilder::kStored);
  second.write_local = false;
  second.central.local_offset = static_cast<std::uint32_t>(30 + 15 + first.size() - overlap);
  ZipEntry& third = zip.add("data/levels/one.bin", level_content());
  third.gap_before = header.substr(overlap) + inner.data;
}

enum class Phase { kValidation, kExtraction };

struct HostileCase {
  std::string label;
  std::function<void(ZipBuilder&)> edit;
  std::string text;
  Phase phase = Phase::kValidation;
  // Runs after `edit` on the inventory taken before it (the signed truth); gets the edited
  // archive too.
  std::function<void(Inventory&, const ZipBuilder&)> edit_inventory = {};
  std::function<void(std::string&)> edit_bytes = {};
};

// For cases that rebuild the archive: the inventory of the rebuilt one.
void inventory_of_edited(Inventory& inventory, const ZipBuilder& zip) { inventory = zip.inventory(); }

std::vector<HostileCase> hostile_cases() {
  const std::uint32_t kSymlink = 0120777u << 16;
  return {
      // End record.
      {"Only21Bytes", {}, "ZIP end missing", Phase::kValidation, {},
       [](std::string& bytes) { bytes = std::string(21, '\0'); }},
      {"TruncatedFile", {}, "ZIP end missing", Phase::kValidation, {},
       [](std::string& bytes) { bytes.resize(bytes.size() - 5); }},
      {"TruncatedToHalf", {}, "ZIP end missing", Phase::kValidation, {},
       [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
      {"CommentRunsPastEnd", [](ZipBuilder& z) { z.end.comment = "abc"; z.end.comment_length = 4; },
       "ZIP end missing"},
      {"CommentEndsBeforeEnd", [](ZipBuilder& z) { z.end.comment = "abc"; z.trailer = "x"; },
       "ZIP end missing"},
      {"ZeroEntries", [](ZipBuilder& z) { z.end.total_entries = 0; z.end.disk_entries = 0; },
       "ZIP count/split refused"},
      {"InventoryHasOneMore", {}, "ZIP count/split refused", Phase::kValidation,
       [](Inventory& inventory, const ZipBuilder&) {
         inventory.push_back({"data/extra.bin", 1, std::string(64, 'a')});
       }},
      {"ArchiveHasOneMore",
       [](ZipBuilder& z) { z.add("data/extra.bin", "extra"); },
       "ZIP count/split refused"},
      {"SplitDiskNumber", [](ZipBuilder& z) { z.end.disk = 1; }, "ZIP count/split refused"},
      {"SplitCentralDisk", [](ZipBuilder& z) { z.end.central_disk = 1; }, "ZIP count/split refused"},
      {"SplitEntriesOnDisk", [](ZipBuilder& z) { z.end.disk_entries = 2; }, "ZIP count/split refused"},
      {"Zip64EntryCount", [](ZipBuilder& z) { z.end.total_entries = 0xFFFF; z.end.disk_entries = 0xFFFF; },
       "ZIP count/split refused"},
      {"Zip64CentralOffset", [](ZipBuilder& z) { z.end.central_offset = 0xFFFFFFFF; },
       "ZIP64/directory bounds refused"},
      {"Zip64EndRecordAndLocator",
       [](ZipBuilder& z) { z.before_end = "PK\x06\x06" + std::string(52, '\0') + "PK\x06\x07" + std::string(16, '\0'); },
       "ZIP64/directory bounds refused"},
      {"GapBeforeEndRecord", [](ZipBuilder& z) { z.before_end = "x"; }, "ZIP64/directory bounds refused"},
      {"CentralDirectoryTooLarge", [](ZipBuilder& z) { z.end.central_size = 0x1000001; },
       "ZIP64/directory bounds refused"},

      // Central records.
      {"TruncatedCentralRecord",
       [](ZipBuilder& z) {
         // 45 bytes after the last record, counted into the directory.
         z.before_end = std::string(45, '\0');
         z.end.central_size = central_directory_size(z) + 45;
       },
       "Truncated central record"},
      {"InvalidCentralSignature", [](ZipBuilder& z) { z.entries[1].central.signature = 0x02014b51; },
       "Invalid central record"},
      {"EmptyName", [](ZipBuilder& z) { z.entries[1].central.name_length = 0; }, "ZIP name bounds refused"},
      {"NameOf241Bytes", [](ZipBuilder& z) { rename(z.entries[1], "data/" + std::string(236, 'a')); },
       "ZIP name bounds refused"},
      {"CommentPastDirectory", [](ZipBuilder& z) { z.entries[2].central.comment_length = 100; },
       "ZIP name bounds refused"},
      {"ControlByteInName", [](ZipBuilder& z) { rename(z.entries[1], "data/read\x01me.txt"); },
       "NonASCII ZIP name"},
      {"DeleteByteInName", [](ZipBuilder& z) { rename(z.entries[1], "data/read\x7Fme.txt"); },
       "NonASCII ZIP name"},
      {"NonAsciiName", [](ZipBuilder& z) { rename(z.entries[1], "data/r\xC3\xA9" "adme.txt"); },
       "NonASCII ZIP name"},
      {"ParentSegment", [](ZipBuilder& z) { rename(z.entries[1], "data/../readme.txt"); },
       "Path segment refused"},
      {"AbsolutePath", [](ZipBuilder& z) { rename(z.entries[1], "/data/readme.txt"); },
       "Path segment refused"},
      {"Backslash", [](ZipBuilder& z) { rename(z.entries[1], "data\\readme.txt"); },
       "Path segment refused"},
      {"DirectoryName", [](ZipBuilder& z) { rename(z.entries[1], "data/"); }, "Path segment refused"},
      {"ReservedName", [](ZipBuilder& z) { rename(z.entries[1], "data/con.txt"); }, "Reserved Windows path"},
      {"CaseOnlyDuplicate", [](ZipBuilder& z) { rename(z.entries[2], "DATA/README.TXT"); },
       "Duplicate ZIP entry"},
      {"MoreRecordsThanCount",
       [](ZipBuilder& z) {
         z.add("data/extra.bin", "extra");
         z.end.total_entries = 3;
         z.end.disk_entries = 3;
       },
       "ZIP actual count exceeded"},
      {"NameNotInInventory", [](ZipBuilder& z) { rename(z.entries[1], "data/other.txt"); },
       "ZIP file not signed"},
      {"NameDiffersInCaseOnly", [](ZipBuilder& z) { rename(z.entries[1], "Data/readme.txt"); },
       "ZIP file not signed"},
      {"EncryptionFlag", [](ZipBuilder& z) { set_flags(z.entries[1], 0x0001); },
       "ZIP64/encryption/compression refused"},
      {"PatchFlag", [](ZipBuilder& z) { set_flags(z.entries[1], 0x0020); },
       "ZIP64/encryption/compression refused"},
      {"StrongEncryptionFlag", [](ZipBuilder& z) { set_flags(z.entries[1], 0x0040); },
       "ZIP64/encryption/compression refused"},
      {"MaskedHeaderFlag", [](ZipBuilder& z) { set_flags(z.entries[1], 0x2000); },
       "ZIP64/encryption/compression refused"},
      {"VersionNeeded45", [](ZipBuilder& z) { z.entries[1].central.version_needed = 45; },
       "ZIP64/encryption/compression refused"},
      {"MethodBzip2", [](ZipBuilder& z) { set_method(z.entries[1], 12); },
       "ZIP64/encryption/compression refused"},
      {"MethodLzma", [](ZipBuilder& z) { set_method(z.entries[1], 14); },
       "ZIP64/encryption/compression refused"},
      {"MethodAes", [](ZipBuilder& z) { set_method(z.entries[1], 99); },
       "ZIP64/encryption/compression refused"},
      {"DiskStart", [](ZipBuilder& z) { z.entries[1].central.disk_start = 1; },
       "ZIP64/encryption/compression refused"},
      {"SymlinkMode", [=](ZipBuilder& z) { z.entries[1].central.external_attributes = kSymlink; },
       "ZIP link/special/reparse refused"},
      {"DirectoryMode", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 040755u << 16; },
       "ZIP link/special/reparse refused"},
      {"FifoMode", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 010644u << 16; },
       "ZIP link/special/reparse refused"},
      {"CharDeviceMode", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 020644u << 16; },
       "ZIP link/special/reparse refused"},
      {"BlockDeviceMode", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 060644u << 16; },
       "ZIP link/special/reparse refused"},
      {"SocketMode", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 0140755u << 16; },
       "ZIP link/special/reparse refused"},
      {"ReparsePointAttribute", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 0x400; },
       "ZIP link/special/reparse refused"},
      {"SizeDiffersFromInventory", {}, "ZIP file size mismatch", Phase::kValidation,
       [](Inventory& inventory, const ZipBuilder&) { inventory[1].size += 1; }},
      {"TwoGibSizeClaim",
       [](ZipBuilder& z) {
         z.entries[1].central.uncompressed_size = 0x80000000;
         z.entries[1].local.uncompressed_size = 0x80000000;
       },
       "ZIP file size mismatch"},
      {"Zip64SizeMarkers",
       [](ZipBuilder& z) {
         z.entries[1].central.uncompressed_size = 0xFFFFFFFF;
         z.entries[1].central.compressed_size = 0xFFFFFFFF;
       },
       "ZIP file size mismatch"},
      {"CentralExtraOf3Bytes", [](ZipBuilder& z) { z.entries[1].central.extra = "UT\x05"; },
       "Malformed ZIP extra"},
      {"CentralZip64Extra",
       [](ZipBuilder& z) { z.entries[1].central.extra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\0'); },
       "ZIP64 extra refused"},
      {"CentralExtraOverruns",
       [](ZipBuilder& z) { z.entries[1].central.extra = std::string("UT\x09\x00", 4) + "abcde"; },
       "ZIP64 extra refused"},

      // Local headers.
      {"LocalOffsetPastDirectory",
       [](ZipBuilder& z) { z.entries[1].central.local_offset = 0xFFFFFFF0; },
       "ZIP local offset invalid"},
      {"LocalOffsetInsideDirectory",
       [](ZipBuilder& z) {
         const auto directory =
             static_cast<std::uint32_t>(z.build().size() - 22 - central_directory_size(z));
         z.entries[1].central.local_offset = directory - 29;
       },
       "ZIP local offset invalid"},
      {"LocalSignature", [](ZipBuilder& z) { z.entries[1].local.signature = 0x04034b51; },
       "ZIP local header differs"},
      {"LocalVersion45", [](ZipBuilder& z) { z.entries[1].local.version_needed = 45; },
       "ZIP local header differs"},
      {"LocalFlagsDiffer", [](ZipBuilder& z) { z.entries[1].local.flags = 0x0800; },
       "ZIP local header differs"},
      {"LocalNameLengthDiffers", [](ZipBuilder& z) { z.entries[1].local.name_length = 14; },
       "ZIP local header differs"},
      {"LocalMethodDiffers", [](ZipBuilder& z) { z.entries[1].local.method = 8; },
       "ZIP local header differs"},
      {"LocalExtraRunsIntoDirectory", [](ZipBuilder& z) { z.entries[2].local.extra_length = 0xFFFF; },
       "ZIP local header differs"},
      {"LocalNameDiffers", [](ZipBuilder& z) { z.entries[1].local.name = "data/README.txt"; },
       "ZIP local name differs"},
      {"LocalExtraOf3Bytes", [](ZipBuilder& z) { z.entries[1].local.extra = "UT\x05"; },
       "Malformed ZIP extra"},
      {"LocalZip64Extra",
       [](ZipBuilder& z) { z.entries[1].local.extra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0'); },
       "ZIP64 extra refused"},
      {"DataRunsIntoDirectory",
       [](ZipBuilder& z) {
         z.entries[2].central.compressed_size += 1;
         z.entries[2].local.compressed_size += 1;
       },
       "ZIP compressed bounds refused"},
      {"TwoGibCompressedClaim",
       [](ZipBuilder& z) {
         z.entries[0].central.compressed_size = 0x80000000;
         z.entries[0].local.compressed_size = 0x80000000;
       },
       "ZIP compressed bounds refused"},
      {"LocalCrcDiffers", [](ZipBuilder& z) { z.entries[1].local.crc32 ^= 1; },
       "ZIP local sizes/CRC differ"},
      {"LocalCompressedSizeDiffers", [](ZipBuilder& z) { z.entries[0].local.compressed_size -= 1; },
       "ZIP local sizes/CRC differ"},
      {"LocalSizeDiffers", [](ZipBuilder& z) { z.entries[0].local.uncompressed_size += 1; },
       "ZIP local sizes/CRC differ"},
      {"LocalZeroesWithoutDescriptorFlag",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[1]);
         set_flags(z.entries[1], 0);
       },
       "ZIP local sizes/CRC differ"},

      // Data descriptors.
      {"LocalFieldDiffersFromDescriptorEntry",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[1]);
         z.entries[1].local.uncompressed_size = 7;
       },
       "ZIP local descriptor fields differ"},
      {"DescriptorMissing",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[2]);
         z.entries[2].descriptor.reset();
       },
       "ZIP descriptor truncated"},
      {"SignedDescriptorCut",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[2]);
         z.entries[2].descriptor.reset();
         z.before_central = std::string("PK\x07\x08", 4) + std::string(8, '\0');
       },
       "ZIP descriptor truncated"},
      {"DescriptorCrcDiffers",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[0]);
         z.entries[0].descriptor->crc32 ^= 1;
       },
       "ZIP descriptor differs"},
      {"UnsignedDescriptorSizeDiffers",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[0], false);
         z.entries[0].descriptor->uncompressed_size += 1;
       },
       "ZIP descriptor differs"},
      {"UnsignedDescriptorWhoseCrcIsTheSignature",
       [](ZipBuilder& z) {
         // Read as a signed descriptor, so its values are taken four bytes further on.
         set_crc(z.entries[0], 0x08074b50);
         ZipBuilder::use_descriptor(z.entries[0], false);
       },
       "ZIP descriptor differs"},

      // Completion.
      {"RecordMissingForInventoryFile",
       [](ZipBuilder& z) {
         z.entries.pop_back();
         z.end.total_entries = 3;
         z.end.disk_entries = 3;
       },
       "ZIP actual inventory differs"},
      {"OverlappingFileBomb", [](ZipBuilder& z) { nest_second_entry(z, ""); },
       "ZIP overlapping entries refused", Phase::kValidation, inventory_of_edited},
      {"OneByteOverlap", [](ZipBuilder& z) { overlap_by(z, 1); }, "ZIP overlapping entries refused",
       Phase::kValidation, inventory_of_edited},

      // Entry data, found only while extracting.
      {"InflatesToMoreBytes",
       [](ZipBuilder& z) { inflate_to(z.entries[0], executable_content() + "more"); },
       "ZIP stream quota refused", Phase::kExtraction},
      {"StoredDataLongerThanSize",
       [](ZipBuilder& z) {
         set_data(z.entries[1], readme_content() + "!");
         set_crc(z.entries[1], ZipBuilder::crc32_of(readme_content() + "!"));
       },
       "ZIP stream quota refused", Phase::kExtraction},
      // The headers keep the CRC-32 of the signed bytes: the block that passes the size is
      // refused by the quota before the reader reaches the end of the data and its CRC-32 check.
      {"InflatesToMoreBytesUnderTheSignedCrc",
       [](ZipBuilder& z) { set_data(z.entries[0], ZipBuilder::deflate_raw(executable_content() + "more")); },
       "ZIP stream quota refused", Phase::kExtraction},
      {"StoredDataLongerUnderTheSignedCrc",
       [](ZipBuilder& z) { set_data(z.entries[1], readme_content() + "!"); },
       "ZIP stream quota refused", Phase::kExtraction},
      {"InflatesToFewerBytes",
       [](ZipBuilder& z) { inflate_to(z.entries[0], executable_content().substr(1)); },
       "ZIP stream length/hash refused", Phase::kExtraction},
      {"DigestDiffers", {}, "ZIP stream length/hash refused", Phase::kExtraction,
       [](Inventory& inventory, const ZipBuilder&) { inventory[2].sha256 = std::string(64, '0'); }},
      {"StoredBadCrc", [](ZipBuilder& z) { z.entries[1].data[0] ^= 1; },
       "Filesystem refused: ZIP entry CRC-32 mismatch", Phase::kExtraction},
      {"DeflatedBadCrc", [](ZipBuilder& z) { set_crc(z.entries[2], z.entries[2].central.crc32 ^ 1); },
       "Filesystem refused: ZIP entry CRC-32 mismatch", Phase::kExtraction},
      {"CorruptDeflateStream",
       [](ZipBuilder& z) { set_data(z.entries[0], std::string(z.entries[0].data.size(), '\xFF')); },
       "Filesystem refused: Deflate stream corrupt: invalid block type", Phase::kExtraction},
      {"TruncatedDeflateStream",
       [](ZipBuilder& z) { set_data(z.entries[0], z.entries[0].data.substr(0, z.entries[0].data.size() / 2)); },
       "Filesystem refused: Deflate stream truncated", Phase::kExtraction},
      {"BytesAfterDeflateStream",
       [](ZipBuilder& z) { set_data(z.entries[0], z.entries[0].data + "junk"); },
       "Filesystem refused: Deflate stream ends before its compressed size", Phase::kExtraction},
  };
}

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, RefusedWithItsTextAndNothingOutsideTheNewFolder) {
  const HostileCase& c = GetParam();
  ZipBuilder zip = game_archive();
  Inventory inventory = zip.inventory();
  if (c.edit) {
    c.edit(zip);
  }
  if (c.edit_inventory) {
    c.edit_inventory(inventory, zip);
  }
  std::string bytes = zip.build();
  if (c.edit_bytes) {
    c.edit_bytes(bytes);
  }
  TempDir dir;
  testing::write_file(dir / "client.zip", bytes);
  release::Manifest manifest;
  manifest.files = inventory;

  const Status validated = validate_archive(dir / "client.zip", manifest);
  const Status extracted =
      extract_archive(dir / "client.zip", dir / "payload", manifest, [] { return Status{}; });

  EXPECT_THAT(extracted, FailedWith(c.text));
  std::vector<std::string> expected_tree = {"client.zip"};
  if (c.phase == Phase::kValidation) {
    EXPECT_THAT(validated, FailedWith(c.text));
  } else {
    EXPECT_THAT(validated, Succeeded());
    for (const std::string& path : tree(dir / "payload")) {
      expected_tree.push_back("payload/" + path);
    }
    expected_tree.push_back("payload");
    std::sort(expected_tree.begin(), expected_tree.end());
  }
  EXPECT_EQ(tree(dir.path()), expected_tree);
  EXPECT_EQ(testing::read_file(dir / "client.zip"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileArchive, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.label; });

struct AcceptedCase {
  std::string label;
  std::function<void(ZipBuilder&)> edit;
};

std::vector<AcceptedCase> accepted_cases() {
  return {
      {"Plain", {}},
      {"SignedDescriptors",
       [](ZipBuilder& z) {
         for (ZipEntry& entry : z.entries) {
           ZipBuilder::use_descriptor(entry, true);
         }
       }},
      {"UnsignedDescriptors",
       [](ZipBuilder& z) {
         for (ZipEntry& entry : z.entries) {
           ZipBuilder::use_descriptor(entry, false);
         }
       }},
      {"DescriptorKeepsLocalValues",
       [](ZipBuilder& z) {
         ZipEntry& entry = z.entries[0];
         ZipBuilder::use_descriptor(entry);
         entry.local.crc32 = entry.central.crc32;
         entry.local.compressed_size = entry.central.compressed_size;
         entry.local.uncompressed_size = entry.central.uncompressed_size;
       }},
      {"DescriptorAndUtf8Flags",
       [](ZipBuilder& z) {
         ZipBuilder::use_descriptor(z.entries[2]);
         set_flags(z.entries[2], 0x0808);
       }},
      {"DeflateOptionFlags", [](ZipBuilder& z) { set_flags(z.entries[0], 0x0006); }},
      {"PrependedDataAndGaps",
       [](ZipBuilder& z) {
         z.prefix = std::string(1000, 'S');
         z.entries[1].gap_before = "gap";
         z.before_central = std::string(10, '\0');
       }},
      {"LongestComment", [](ZipBuilder& z) { z.end.comment = std::string(0xFFFF, 'c'); }},
      {"CommentHoldingEndSignature",
       [](ZipBuilder& z) { z.end.comment = std::string("PK\x05\x06", 4) + std::string(30, '\x01'); }},
      {"LocalExtraDiffersFromCentral",
       [](ZipBuilder& z) { z.entries[1].local.extra = std::string("UT\x05\x00" "\x03" "abcd", 9); }},
      {"OtherExtraBlocksPass",
       [](ZipBuilder& z) { z.entries[1].central.extra = std::string("ux\x00\x00" "\x0a\x00\x01\x00z", 9); }},
      {"NoUnixMode", [](ZipBuilder& z) { z.entries[1].central.external_attributes = 0; }},
      {"WindowsDirectoryAttributeNotExamined",
       [](ZipBuilder& z) { z.entries[1].central.external_attributes = 0x10; }},
      {"VersionNeeded44",
       [](ZipBuilder& z) {
         z.entries[1].central.version_needed = 44;
         z.entries[1].local.version_needed = 44;
       }},
      {"TouchingRanges", [](ZipBuilder& z) { overlap_by(z, 0); }},
      {"EmptyFiles",
       [](ZipBuilder& z) {
         z.add("data/empty.txt", "", ZipBuilder::kStored);
         z.add("data/empty.bin", "", ZipBuilder::kDeflated);
       }},
  };
}

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.label; }

class AcceptedArchive : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedArchive, ValidatesAndExtractsEveryFile) {
  ZipBuilder zip = game_archive();
  if (GetParam().edit) {
    GetParam().edit(zip);
  }
  TempDir dir;
  testing::write_file(dir / "client.zip", zip.build());
  const release::Manifest manifest = zip.manifest();

  EXPECT_THAT(validate_archive(dir / "client.zip", manifest), Succeeded());
  ASSERT_THAT(extract_archive(dir / "client.zip", dir / "payload", manifest, [] { return Status{}; }),
              Succeeded());
  for (const ZipEntry& entry : zip.entries) {
    EXPECT_EQ(testing::read_file(dir / "payload" / entry.central.name), entry.content)
        << entry.central.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AcceptedArchive, ::testing::ValuesIn(accepted_cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tarnwhistle::safe_zip
