// Creating filled files under a partial name and moving them into place without replacing.
#include "safe_fs/place_new_file.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/entries.h"
#include "platform/file_system.h"
#include "safe_fs/flushed_move.h"
#include "safe_fs/inspected_path.h"

namespace tarnwhistle::safe_fs {
namespace {

Result<Placed> verify_existing(const Path& target, const NewFileContent& content) {
  TW_ASSIGN_OR_RETURN(const platform::File existing, open_regular_file(target));
  TW_TRY(content.verify(existing, Placed::kExisting));
  return Placed::kExisting;
}

// Removes the partial file unless disarmed; it is only ever this writer's own, locked file.
class PartialGuard {
 public:
  explicit PartialGuard(Path path) : path_(std::move(path)) {}
  PartialGuard(const PartialGuard&) = delete;
  PartialGuard& operator=(const PartialGuard&) = delete;
  ~PartialGuard() {
    if (armed_) {
      (void)remove_file(path_);  // best effort: a later writer empties and reuses it anyway
    }
  }
  void disarm() { armed_ = false; }

 private:
  Path path_;
  bool armed_ = true;
};

Status fill_and_verify(const platform::File& file, const NewFileContent& content) {
  // A partial file left by a killed writer holds anything; start from nothing.
  TW_TRY(filesystem_refused(file.resize(0)));
  TW_TRY(filesystem_refused(file.set_mode(content.mode)));
  TW_TRY(content.fill(file));
  TW_TRY(filesystem_refused(file.sync()));
  return content.verify(file, Placed::kWritten);
}

}  // namespace

Path partial_path(const Path& target) {
  Path partial = target;
  partial += ".partial";
  return partial;
}

Status remove_stale_partial(const Path& target) {
  // The partial file's folders are the target's, inspected here.
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(target));
  const Path partial = partial_path(absolute);
  TW_ASSIGN_OR_RETURN_WRAP(const std::optional<platform::EntryKind> found,
                           platform::inspect_entry(partial), texts::kPathInspection);
  if (!found) {
    return {};
  }
  if (*found == platform::EntryKind::kSymlink) {
    // No writer fills a link (every open refuses one), so it is no live writer's file: its own
    // name goes, removed through its folder, and nothing it points at is reached.
    return filesystem_refused(platform::remove_file(partial));
  }
  // Held while it is removed, so a writer that is still filling it keeps it (the lock is
  // refused) and none can start to fill it meanwhile.
  const Result<platform::File> held = open_lock_file(partial);
  if (!held) {
    return {};
  }
  TW_ASSIGN_OR_RETURN(const platform::EntryKind kind, filesystem_refused(held->kind()));
  if (kind != platform::EntryKind::kRegular) {
    return {};
  }
  return remove_file(partial);
}

void keep_existing_file(const Path& target) {
  // A partial file left by a writer killed before it finished is of no further use once the
  // file stands; one that cannot go costs only its space and never blocks the file itself.
  (void)remove_stale_partial(target);
}

Result<Placed> place_new_file(const Path& target, const NewFileContent& content) {
  TW_ASSIGN_OR_RETURN(const Path absolute, inspected(target));
  TW_ASSIGN_OR_RETURN(const bool exists, path_exists(absolute));
  if (exists) {
    TW_ASSIGN_OR_RETURN(const Placed placed, verify_existing(absolute, content));
    keep_existing_file(absolute);
    return placed;
  }
  const Path partial = partial_path(absolute);
  // Opened or created, read and write, held exclusively: the handle both fills and verifies,
  // and it keeps every other writer off this partial file until it has its final name.
  TW_ASSIGN_OR_RETURN(const platform::File file, open_lock_file(partial));
  TW_ASSIGN_OR_RETURN(const platform::EntryKind kind, filesystem_refused(file.kind()));
  if (kind != platform::EntryKind::kRegular) {
    return fail(texts::kRegularFileRequired);
  }
  PartialGuard guard(partial);
  TW_TRY(fill_and_verify(file, content));
  // Flushed in fill_and_verify and only read since: the move flushes the folder alone.
  const Status moved = rename_flushed_no_replace(partial, absolute);
  if (!moved) {
    if (moved.error() != texts::kDestinationExists) {
      return std::unexpected(moved.error());
    }
    // Another writer placed the final file since the check above: judge that one instead.
    return verify_existing(absolute, content);
  }
  guard.disarm();
  return Placed::kWritten;
}

Result<bool> file_holds(const platform::File& file, std::string_view bytes) {
  TW_ASSIGN_OR_RETURN(const std::uint64_t size, filesystem_refused(file.size()));
  if (size != bytes.size()) {
    return false;
  }
  std::array<char, 64 * 1024> buffer;
  std::uint64_t offset = 0;
  while (true) {
    TW_ASSIGN_OR_RETURN(const std::size_t got,
                        filesystem_refused(file.read_at(offset, buffer)));
    if (got == 0) {
      return offset == bytes.size();
    }
    if (got > bytes.size() - offset ||
        !std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset))) {
      return false;
    }
    offset += got;
  }
}

}  // namespace tarnwhistle::safe_fs
