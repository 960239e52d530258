// Reading a record that another process may be replacing.
#include "update/shared_read.h"

#include <cerrno>

#include "platform/open.h"
#include "platform/os_error.h"
#include "safe_fs/bounded_read.h"
#include "safe_fs/safe_fs.h"
#include "update/private_entry.h"

namespace tarnwhistle::update_core {

namespace {

// The open's error while a writer holds the file exclusively (a non-blocking flock refused).
const std::string& held_by_writer() {
  static const std::string text = platform::os_error_description(EWOULDBLOCK);
  return text;
}

Result<platform::File> open_retrying(const std::filesystem::path& path, const Clock& clock) {
  const auto started = clock.now();
  while (true) {
    TW_TRY(safe_fs::refuse_reparse(path));
    TW_ASSIGN_OR_RETURN(const std::filesystem::path absolute, safe_fs::absolute_no_parent(path));
    Result<platform::File> file = platform::open_file(absolute, platform::OpenMode::kReadShared);
    if (file) {
      return file;
    }
    if (file.error() != held_by_writer() ||
        clock.now() - started >= SharedReadLimits::kRetryFor) {
      return fail_wrapped(kReportUnavailable, file.error());
    }
    clock.sleep_for(SharedReadLimits::kRetryInterval);
  }
}

}  // namespace

Result<std::string> read_shared_file(const std::filesystem::path& path, std::uint64_t max,
                                     const Clock& clock) {
  TW_TRY(refuse_shared_entry(path));
  TW_ASSIGN_OR_RETURN(const platform::File file, open_retrying(path, clock));
  // The path was judged before the open, and a writer may have moved another file to it since
  // (the retry above waits out exactly such replacements): the file that is read is judged too.
  TW_TRY(refuse_shared_file(file));
  TW_ASSIGN_OR_RETURN(const platform::EntryKind kind, safe_fs::filesystem_refused(file.kind()));
  TW_ASSIGN_OR_RETURN(const std::uint64_t size, safe_fs::filesystem_refused(file.size()));
  if (kind != platform::EntryKind::kRegular || size < 1 || size > max) {
    return fail(kSnapshotSizeRefused);
  }
  Result<std::string> bytes = safe_fs::read_exact_size(file, size, max);
  if (!bytes && bytes.error() == safe_fs::texts::kMetadataChanged) {
    return fail(kReportChanged);
  }
  return bytes;
}

}  // namespace tarnwhistle::update_core
