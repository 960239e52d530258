// Extracts each input, its checksums repaired (see zip_inventory.h), from a file into a fresh
// scratch folder with extract_archive, so the file-backed reader, validate_archive, the
// extraction and its flush queue all run, and compares every written file with what the
// in-memory reader streams for the same entry: a file the extraction leaves (a failed entry's
// partial file included) holds a prefix of that entry's bytes, and a successful extraction wrote
// every entry whole. The signed inventory is derived from the archive: each central record's name
// and size, with the digest of what the in-memory reader streamed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "release/check.h"
#include "safe_zip/byte_source.h"
#include "safe_zip/extract.h"
#include "safe_zip/zip_reader.h"
#include "zip_inventory.h"

namespace {

using namespace tarnwhistle;
namespace fs = std::filesystem;

// What the in-memory reader gives for one entry: its bytes up to its inventory size (and one
// block past it at most), and whether it ended there with its CRC-32 matched.
struct Streamed {
  std::string bytes;
  bool whole = false;
};

std::map<std::string, Streamed> stream_in_memory(std::string_view archive,
                                                 std::vector<release::InventoryFile>& files) {
  std::map<std::string, Streamed> streamed;
  auto reader = safe_zip::ZipReader::open(std::make_unique<safe_zip::MemorySource>(archive), files);
  for (std::size_t i = 0; reader && i < reader->entry_count(); ++i) {
    auto entry = reader->open_entry(i);
    if (!entry) {
      continue;
    }
    release::InventoryFile& file = *std::find_if(
        files.begin(), files.end(), [&](const auto& f) { return f.path == entry->name(); });
    Streamed& out = streamed[file.path];
    std::vector<char> block(safe_zip::kBlockSize);
    while (out.bytes.size() <= file.size) {
      const Result<std::size_t> count = entry->read(block);
      if (!count || *count == 0) {
        out.whole = count.has_value() && out.bytes.size() == file.size;
        break;
      }
      out.bytes.append(block.data(), *count);
    }
    file.sha256 = release::sha256_hex(out.bytes);
  }
  return streamed;
}

// True when no entry's name is a folder on the way to another's.
bool names_nest(const std::vector<release::InventoryFile>& files) {
  for (const auto& a : files) {
    for (const auto& b : files) {
      if (b.path.size() > a.path.size() && b.path.starts_with(a.path) && b.path[a.path.size()] == '/') {
        return true;
      }
    }
  }
  return false;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string archive(reinterpret_cast<const char*>(data), size);
  fuzzing::repair_checksums(archive);
  release::Manifest manifest;
  manifest.files = fuzzing::claimed_inventory(archive);
  const std::map<std::string, Streamed> streamed = stream_in_memory(archive, manifest.files);

  const fs::path scratch = fuzzing::scratch_folder("zip-extract");
  const fs::path zip = scratch / "archive.zip";
  const fs::path out = scratch / "payload";
  std::ofstream(zip, std::ios::binary).write(archive.data(), static_cast<std::streamsize>(archive.size()));

  const Status extracted =
      safe_zip::extract_archive(zip, out, manifest, [] { return Status{}; });

  bool all_whole = !manifest.files.empty() && streamed.size() == manifest.files.size();
  for (const auto& [name, entry] : streamed) {
    all_whole = all_whole && entry.whole;
  }
  // Every written file holds a prefix of its entry's streamed bytes, the whole of it on success.
  std::size_t written = 0;
  std::error_code missing;  // the extraction may fail before it makes the folder
  for (const auto& item : fs::recursive_directory_iterator(out, missing)) {
    if (!item.is_regular_file()) {
      continue;
    }
    const std::string name = fs::relative(item.path(), out).generic_string();
    const auto entry = streamed.find(name);
    fuzzing::require(entry != streamed.end());
    const std::string bytes = read_all(item.path());
    fuzzing::require(entry->second.bytes.starts_with(bytes));
    fuzzing::require(!extracted || (entry->second.whole && bytes == entry->second.bytes));
    ++written;
  }
  fuzzing::require(!extracted || written == manifest.files.size());
  // Entries the in-memory reader streams whole extract, unless one name is another's folder.
  fuzzing::require(extracted || !all_whole || names_nest(manifest.files));
  fs::remove_all(scratch);
  return 0;
}
