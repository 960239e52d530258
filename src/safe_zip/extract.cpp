// Archive extraction: the validated walk, then a streamed, quota-bound, digest-checked copy of
// every entry.
#include "safe_zip/extract.h"

#include <memory>

#include "release/check.h"
#include "safe_fs/new_tree.h"
#include "safe_fs/safe_fs.h"
#include "safe_zip/byte_source.h"
#include "safe_zip/flush_queue.h"
#include "safe_zip/inventory_index.h"
#include "release/sha256_stream.h"
#include "safe_zip/validate.h"
#include "safe_zip/zip_reader.h"

namespace tarnwhistle::safe_zip {
namespace {

using release::ensure;

constexpr unsigned kExecutableMode = 0755;
constexpr unsigned kFileMode = 0644;
// Finished files that share one flush: many, yet far below the common limit of 1,024 open
// handles.
constexpr std::size_t kOpenFiles = 512;

class Extraction {
 public:
  // `tree` is the destination, made new and opened before any entry is written.
  Extraction(safe_fs::NewTree tree, const CancelCheck& check_cancelled)
      : tree_(std::move(tree)),
        check_cancelled_(check_cancelled),
        block_(std::make_unique_for_overwrite<char[]>(kBlockSize)),
        flushes_(kOpenFiles, tree_.root(), system_flush_calls()) {}

  // Every entry in central directory order, then the flush of everything written. A failed
  // flush is reported before a later entry's failure, as flushing each file in turn would have.
  // Success means every file and every folder entry is on stable storage, at its path: the
  // caller moves the folder into place next, and a power cut after that must not find a short
  // or missing file.
  Status run(const ZipReader& reader, const InventoryIndex& inventory);

 private:
  Status extract_all(const ZipReader& reader, const InventoryIndex& inventory);
  Status extract_entry(std::size_t index, EntryReader& entry, const release::InventoryFile& file);

  // Streams the entry into `out`; gives the digest of what was written.
  Result<std::string> copy(EntryReader& entry, const release::InventoryFile& file,
                           const platform::File& out);

  // Files and folders are created through the tree's open folders: the destination was
  // inspected when it was opened, and the tree checks every folder by its path once more before
  // the folders are flushed.
  safe_fs::NewTree tree_;
  const CancelCheck& check_cancelled_;
  std::unique_ptr<char[]> block_;
  std::uint64_t archive_bytes_ = 0;
  FlushQueue flushes_;
};

Status Extraction::run(const ZipReader& reader, const InventoryIndex& inventory) {
  const Status extracted = extract_all(reader, inventory);
  // A failed or cancelled extraction needs nothing durable: its folder is never installed.
  TW_TRY(flushes_.finish(extracted.has_value()));
  TW_TRY(extracted);
  // The file system's flush covered the folders' entries where it covers them; this flushes each
  // folder as well, after checking that it is still where its files are meant to be.
  return tree_.seal();
}

Status Extraction::extract_all(const ZipReader& reader, const InventoryIndex& inventory) {
  for (std::size_t i = 0; i < reader.entry_count() && !flushes_.failed(); ++i) {
    TW_TRY(check_cancelled_());
    Result<EntryReader> entry = reader.open_entry(i);
    if (!entry) {
      return fail(map_entry_error(entry.error()));
    }
    const release::InventoryFile* file = inventory.find(entry->name());
    TW_TRY(ensure(file != nullptr, "ZIP file not signed"));
    TW_TRY(extract_entry(i, *entry, *file));
  }
  return {};
}

Status Extraction::extract_entry(std::size_t index, EntryReader& entry,
                                 const release::InventoryFile& file) {
  // The inventory path passed the entry path rule in the walk: relative, '/'-separated, no
  // "..", so it names an entry beneath the destination, one folder at a time.
  TW_ASSIGN_OR_RETURN(platform::File out, tree_.create_new_file(file.path));
  TW_ASSIGN_OR_RETURN(const std::string digest, copy(entry, file, out));
  TW_TRY(ensure(digest == file.sha256, "ZIP stream length/hash refused"));
  // Only a file whose bytes matched becomes executable.
  TW_TRY_WRAP(out.set_mode(file.path == release::kGameExecutable ? kExecutableMode : kFileMode),
              "Filesystem refused: {}");
  // Flushed together with the files around it, while later entries are written.
  flushes_.push(index, std::move(out), file.size);
  return {};
}

Result<std::string> Extraction::copy(EntryReader& entry, const release::InventoryFile& file,
                                     const platform::File& out) {
  release::Sha256Stream sha;
  std::uint64_t entry_bytes = 0;
  while (true) {
    TW_TRY(check_cancelled_());
    TW_ASSIGN_OR_RETURN_WRAP(const std::size_t count,
                             entry.read(std::span(block_.get(), kBlockSize)),
                             "Filesystem refused: {}");
    if (count == 0) {
      break;
    }
    entry_bytes += count;
    archive_bytes_ += count;
    // Before the write, so no byte past a quota ever reaches the disk.
    TW_TRY(ensure(entry_bytes <= file.size && entry_bytes <= kMaxEntryBytes &&
                      archive_bytes_ <= kMaxArchiveBytes,
                  "ZIP stream quota refused"));
    const std::string_view bytes(block_.get(), count);
    TW_TRY_WRAP(out.write_all(bytes), "Filesystem refused: {}");
    sha.update(bytes);
  }
  TW_TRY(ensure(entry_bytes == file.size, "ZIP stream length/hash refused"));
  return sha.finish_hex();
}

}  // namespace

std::string map_entry_error(std::string_view reader_error) {
  return wrap_text("ZIP entry refused: {}", reader_error);
}

Status extract_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& destination,
                       const release::Manifest& manifest, const CancelCheck& check_cancelled) {
  TW_TRY(validate_archive(archive, manifest));
  TW_TRY(check_cancelled());
  TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::open_regular_file(archive));
  TW_ASSIGN_OR_RETURN_WRAP(
      const ZipReader reader,
      ZipReader::open(std::make_unique<FileSource>(std::move(file)), manifest.files),
      "ZIP refused: {}");
  const InventoryIndex inventory(manifest.files);
  TW_TRY(ensure(reader.entry_count() == inventory.size(), "ZIP actual inventory differs"));
  TW_TRY(safe_fs::create_directory(destination, safe_fs::NewDirectory::kRequired));
  // Opened before any file is written: its file system's flush then reports every write-back
  // error that arises while the entries are written.
  TW_ASSIGN_OR_RETURN(safe_fs::NewTree tree, safe_fs::NewTree::open(destination));

  Extraction extraction(std::move(tree), check_cancelled);
  return extraction.run(reader, inventory);
}

}  // namespace tarnwhistle::safe_zip
