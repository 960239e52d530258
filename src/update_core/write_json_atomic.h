// The atomic record writer of the self-update and Setup records: the record is encoded
// compactly, written whole to the one temporary file beside the target, flushed, and moved onto
// the target in one step, so a reader finds the previous record or the new one, complete, and
// never one written through a link.
//
//   encode -> quota -> refuse links at target and temporary -> clear a stale temporary (if small)
//          -> write temporary new and flush -> replace the target (retrying 2 s while a reader
//             holds it) or, when there is none, rename without replacing
//
// A failed write never removes or damages the previous target; it may leave the temporary file,
// which the next write of the same target clears.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "records/encode_json.h"
#include "records/record.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::update_core {

struct RecordWriteLimits {
  // The largest encoded record, and the largest stale temporary file that is cleared.
  static constexpr std::size_t kQuotaBytes = 16384;
  // A replace refused because a reader holds the target is retried for
  // safe_fs::ReplaceRetryLimits (2 s at 20 ms intervals); no other failure is retried.
};

inline constexpr std::string_view kEncodingRefused = "Launcher metadata encoding refused";

// The one temporary path of `target`, shared by every writer of it: the last extension replaced
// by "json.tmp" (transaction.json gives transaction.json.tmp).
[[nodiscard]] safe_fs::Path temporary_record_path(const safe_fs::Path& target);

namespace detail {
// The writer after encoding: the steps from the quota check on.
[[nodiscard]] Status write_encoded_atomic(const safe_fs::Path& target, std::string_view encoded,
                                          const Clock& clock);
}  // namespace detail

// Writes `record` to `target`. Refusals: "Launcher metadata encoding refused" (a text that is
// not UTF-8), "Launcher state quota refused" (more than 16384 bytes encoded), the link and
// path texts of safe_fs for the target or the temporary path, "Launcher temporary metadata
// quota refused" (a stale temporary file over 16384 bytes, left in place), "Filesystem refused:
// {}", "Session persistence refused: {}" (the replace still held by a reader after 2 s, or at
// once for any other failure, also a folder flush that fails after the rename), and "Destination
// already exists" / "Atomic activation refused: {}" (a new target could not be moved into place).
// Takes no lock: callers serialise the writers of one target. The retry sleeps on the calling
// thread through `clock`.
template <records::Record R>
[[nodiscard]] Status write_json_atomic(const safe_fs::Path& target, const R& record,
                                       const Clock& clock = Clock::real()) {
  const auto encoded = records::encode_json(record);
  if (!encoded) {
    return fail(kEncodingRefused);
  }
  return detail::write_encoded_atomic(target, *encoded, clock);
}

}  // namespace tarnwhistle::update_core
