// The atomic record writer's file steps.
#include "update_core/write_json_atomic.h"

#include "platform/file.h"
#include "release/check.h"
#include "safe_fs/flushed_move.h"
#include "safe_fs/replace_retry.h"

namespace tarnwhistle::update_core {
namespace {

using Limits = RecordWriteLimits;

// A temporary file left by a write that died is removed, unless it is too large to be one of
// ours: then it stays for someone to look at, and every write of the target is refused.
Status remove_stale_temporary(const safe_fs::Path& temporary) {
  TW_ASSIGN_OR_RETURN(const bool stale, safe_fs::path_exists(temporary));
  if (!stale) {
    return {};
  }
  {
    TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::open_regular_file(temporary));
    TW_ASSIGN_OR_RETURN_WRAP(const std::uint64_t size, file.size(), "Filesystem refused: {}");
    TW_TRY(release::ensure(size <= Limits::kQuotaBytes, "Launcher temporary metadata quota refused"));
  }
  return safe_fs::remove_file(temporary);
}

}  // namespace

safe_fs::Path temporary_record_path(const safe_fs::Path& target) {
  safe_fs::Path temporary = target;
  temporary.replace_extension("json.tmp");
  return temporary;
}

namespace detail {

Status write_encoded_atomic(const safe_fs::Path& target, std::string_view encoded,
                            const Clock& clock) {
  TW_TRY(release::ensure(encoded.size() <= Limits::kQuotaBytes, "Launcher state quota refused"));
  TW_TRY(safe_fs::refuse_reparse(target));
  const safe_fs::Path temporary = temporary_record_path(target);
  TW_TRY(safe_fs::refuse_reparse(temporary));
  TW_TRY(remove_stale_temporary(temporary));
  // write_new_file flushed the temporary file; the move flushes only the folder.
  TW_TRY(safe_fs::write_new_file(temporary, encoded));
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(target));
  if (exists) {
    // A reader holding the target makes the replace fail; readers are brief, so that hold alone
    // is retried a while. Any other failure is the write's result at once.
    return safe_fs::replace_with_retry(
        clock, [&] { return safe_fs::try_replace_flushed_file(temporary, target); });
  }
  // Once, without retry: a target that appeared meanwhile belongs to another writer.
  return safe_fs::rename_flushed_no_replace(temporary, target);
}

}  // namespace detail
}  // namespace tarnwhistle::update_core
