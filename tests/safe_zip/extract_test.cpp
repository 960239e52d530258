// Extraction beyond the hostile corpus: what lands on disk, file modes, the new-folder rule,
// cancellation between blocks, and the quota that stops a block before it is written.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "safe_zip/archive_fixture.h"
#include "safe_zip/extract.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedWith;
using testing::Succeeded;
using testing::TempDir;
using testing::ZipBuilder;
using testing_support::game_archive;
using testing_support::random_bytes;
using testing_support::tree;

const CancelCheck kNeverCancelled = [] { return Status{}; };

// Cancels from the given call of the check on (the first call is number 1).
CancelCheck cancel_at_call(int call, int& calls) {
  return [call, &calls]() -> Status {
    if (++calls >= call) {
      return fail("Operation cancelled");
    }
    return {};
  };
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class Extract : public ::testing::Test {
 protected:
  void write(const ZipBuilder& zip) { testing::write_file(archive(), zip.build()); }
  [[nodiscard]] std::filesystem::path archive() const { return dir_ / "client.zip"; }
  [[nodiscard]] std::filesystem::path payload() const { return dir_ / "payload"; }

  TempDir dir_;
};

TEST_F(Extract, WritesEveryFileWithItsBytesAndMode) {
  ZipBuilder zip = game_archive();
  zip.add("data/empty.txt", "", ZipBuilder::kStored);
  write(zip);

  ASSERT_THAT(extract_archive(archive(), payload(), zip.manifest(), kNeverCancelled), Succeeded());

  EXPECT_EQ(tree(payload()),
            (std::vector<std::string>{"Tarnwhistle.exe", "data", "data/empty.txt", "data/levels",
                                      "data/levels/one.bin", "data/readme.txt"}));
  for (const auto& entry : zip.entries) {
    EXPECT_EQ(testing::read_file(payload() / entry.central.name), entry.content);
  }
  EXPECT_EQ(mode_of(payload() / "Tarnwhistle.exe"), 0755u);
  EXPECT_EQ(mode_of(payload() / "data/readme.txt"), 0644u);
  EXPECT_EQ(mode_of(payload() / "data/empty.txt"), 0644u);
}

TEST_F(Extract, ExistingDestinationIsRefusedBeforeAnyEntry) {
  const ZipBuilder zip = game_archive();
  write(zip);
  std::filesystem::create_directory(payload());

  EXPECT_THAT(extract_archive(archive(), payload(), zip.manifest(), kNeverCancelled),
              FailedWith("New directory required"));
  EXPECT_TRUE(tree(payload()).empty());
}

TEST_F(Extract, CancelAfterValidationCreatesNothing) {
  const ZipBuilder zip = game_archive();
  write(zip);
  int calls = 0;

  EXPECT_THAT(extract_archive(archive(), payload(), zip.manifest(), cancel_at_call(1, calls)),
              FailedWith("Operation cancelled"));
  EXPECT_FALSE(std::filesystem::exists(payload()));
}

TEST_F(Extract, CancelStopsALargeEntryBeforeTheNextBlock) {
  ZipBuilder zip;
  zip.add("Tarnwhistle.exe", random_bytes(10 * kBlockSize, 3), ZipBuilder::kStored);
  write(zip);
  int calls = 0;
  // Calls: after validation, before the entry, then one before each block read.
  const int before_fifth_block = 2 + 5;

  EXPECT_THAT(
      extract_archive(archive(), payload(), zip.manifest(), cancel_at_call(before_fifth_block, calls)),
      FailedWith("Operation cancelled"));
  EXPECT_EQ(std::filesystem::file_size(payload() / "Tarnwhistle.exe"), 4 * kBlockSize);
}

TEST_F(Extract, QuotaStopsTheBlockThatPassesTheInventorySize) {
  // The headers and the inventory say 100,000 bytes; the data inflates to twice that.
  const std::string claimed = random_bytes(100'000, 5);
  const std::string actual = claimed + random_bytes(100'000, 6);
  ZipBuilder zip;
  auto& entry = zip.add("Tarnwhistle.exe", claimed);
  const release::Manifest manifest = zip.manifest();
  entry.data = ZipBuilder::deflate_raw(actual);
  entry.local.compressed_size = entry.central.compressed_size =
      static_cast<std::uint32_t>(entry.data.size());
  entry.local.crc32 = entry.central.crc32 = ZipBuilder::crc32_of(actual);
  write(zip);

  EXPECT_THAT(extract_archive(archive(), payload(), manifest, kNeverCancelled),
              FailedWith("ZIP stream quota refused"));
  // The first block fits; the second would pass 100,000 and never reaches the disk.
  EXPECT_EQ(testing::read_file(payload() / "Tarnwhistle.exe"), actual.substr(0, kBlockSize));
}

TEST_F(Extract, DigestMismatchKeepsTheWrittenFileButNeverMakesItExecutable) {
  const ZipBuilder zip = game_archive();
  write(zip);
  release::Manifest manifest = zip.manifest();
  manifest.files[0].sha256 = std::string(64, 'f');

  EXPECT_THAT(extract_archive(archive(), payload(), manifest, kNeverCancelled),
              FailedWith("ZIP stream length/hash refused"));
  EXPECT_EQ(testing::read_file(payload() / "Tarnwhistle.exe"), zip.entries[0].content);
  EXPECT_EQ(mode_of(payload() / "Tarnwhistle.exe") & 0111, 0u);
  // Entries after the failing one are not started.
  EXPECT_FALSE(std::filesystem::exists(payload() / "data"));
}

// Another process swaps a folder of the new payload while the extraction fills it: the check
// before each block runs the swap once the readme exists, so the readme's own bytes and the
// level file after it meet the swapped folder. Nothing reaches the link's target, and the
// extraction fails instead of reporting a payload whose files are not at their paths.
TEST_F(Extract, AFolderSwappedDuringTheExtractionIsRefusedAndNothingLeavesTheTree) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool for_link;
    std::string_view expected;
  };
  const Case cases[] = {
      {"for a link", true, "Link/reparse path refused"},
      {"for another folder", false, "Filesystem refused: No such file or directory (os error 2)"},
  };
  const ZipBuilder zip = game_archive();
  write(zip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir_ / c.name;
    testing::write_file(base / "outside/keep.txt", "outside");
    const fs::path destination = base / "payload";
    bool swapped = false;
    const CancelCheck swap_once = [&]() -> Status {
      if (!swapped && fs::exists(destination / "data/readme.txt")) {
        fs::rename(destination / "data", base / "aside");
        if (c.for_link) {
          fs::create_directory_symlink(base / "outside", destination / "data");
        } else {
          fs::create_directory(destination / "data");
        }
        swapped = true;
      }
      return {};
    };

    EXPECT_THAT(extract_archive(archive(), destination, zip.manifest(), swap_once),
                FailedWith(std::string(c.expected)));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(tree(base / "outside"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(testing::read_file(base / "outside/keep.txt"), "outside");
  }
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
