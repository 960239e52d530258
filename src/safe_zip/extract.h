// Extraction of the validated game archive into a new payload folder.
//
//   validate_archive -> cancel check -> reopen, walk again in the reader -> create the new
//   destination -> per entry, in central directory order: cancel check, create the parent folders
//   and the new file, copy in blocks of at most 64 KiB (cancel check, quota check before each
//   write, running SHA-256), check length and digest, set the mode, flush, close.
//
// The flush of each file is shared: files are flushed in batches, one flush of their file system
// for each, or each file on its own while other processes' unwritten data would hold that flush
// up (see flush_queue.h), and once every entry is written the folders made are flushed too. A
// failure is still reported as flushing each file in turn would have.
//
// Nothing is removed on failure: folders and files already written stay, the failing entry's
// partly written file included. The caller never reuses a destination.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "release/manifest_types.h"

namespace tarnwhistle::safe_zip {

// Asked after the validation, before each entry and before each block; a failure (the game
// engine's "Operation cancelled") ends the extraction with that text unchanged.
using CancelCheck = std::function<Status()>;

inline constexpr std::size_t kBlockSize = 64 * 1024;
inline constexpr std::uint64_t kMaxEntryBytes = 0x20000000;
inline constexpr std::uint64_t kMaxArchiveBytes = 0x40000000;

// Validates `archive` against `manifest.files`, then writes every entry as a new file under
// `destination`, which must not exist yet. The game executable gets mode 0755, every other file
// 0644. Refusals, in order: the validation's texts, the cancel check's, the safe file layer's for
// opening the archive, "ZIP refused: {}", "ZIP actual inventory differs", the safe file layer's
// for creating and opening the destination ("New directory required" among them), "ZIP entry refused: {}", "ZIP file
// not signed", the safe file layer's for the new file, "Filesystem refused: {}" (read, write,
// mode and flush), "ZIP stream quota refused", "ZIP stream length/hash refused"; after every
// entry, "Filesystem refused: {}" for the final flush and the safe file layer's for opening a
// folder to flush it.
[[nodiscard]] Status extract_archive(const std::filesystem::path& archive,
                                     const std::filesystem::path& destination,
                                     const release::Manifest& manifest,
                                     const CancelCheck& check_cancelled);

// The reader's failure to open an entry: "ZIP entry refused: {}" with the reader's text.
[[nodiscard]] std::string map_entry_error(std::string_view reader_error);

}  // namespace tarnwhistle::safe_zip
