// Replacing the launcher executable by the verified candidate, keeping the old one as a backup.
// It runs in the update helper after the requesting launcher has exited, on every pass over a
// transaction, so it must be safe to run again after a crash at any instant.
//
// Files are judged by their SHA-256 only. Two contents may legitimately be found: the old
// launcher (the transaction's `before`) and the candidate (the publication's digest):
//   target                      old, candidate, or absent
//   <target>.<token>.new        candidate, or absent (the temporary copy)
//   <target>.<token>.backup     old, or absent
// Anything else stops everything and leaves every file as found. There is no rollback: past
// "prepared" the old launcher in the target is refused, and the backup is never restored.
//
//   check what an earlier run left -> candidate already in the target? done
//   -> make the temporary copy from transaction-<token>/candidate.exe if missing
//   -> attempt (replace with backup, or a plain move when the target is missing)
//      -> observe all three files -> candidate in the target? done
//      -> 30 s passed? the attempt's error, or "Launcher target remained locked"
//      -> re-make a consumed temporary copy -> pause 250 ms -> attempt again
#pragma once

#include <chrono>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/transaction.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

struct ReplacementLimits {
  static constexpr std::chrono::milliseconds kPause{250};
  // Compared in whole seconds on the monotonic clock from just before the first attempt.
  static constexpr std::chrono::seconds kTimeLimit{30};
};

inline constexpr std::string_view kUnknownBackup = "Unknown launcher backup hash; preserved";
inline constexpr std::string_view kUnknownTemporary = "Unknown launcher temporary hash; preserved";
inline constexpr std::string_view kUnknownTarget = "Unknown launcher target hash; preserved";
inline constexpr std::string_view kBackupAmbiguous = "Launcher backup identity ambiguous";
inline constexpr std::string_view kStagingAmbiguous = "Launcher staging identity ambiguous";
inline constexpr std::string_view kReplacementAmbiguous =
    "Launcher replacement identity ambiguous; preserved";
inline constexpr std::string_view kTargetRemainedLocked = "Launcher target remained locked";

// `<target>.<token>.new` and `<target>.<token>.backup`.
[[nodiscard]] std::filesystem::path temporary_launcher_path(const std::filesystem::path& target,
                                                            std::string_view token);
[[nodiscard]] std::filesystem::path backup_launcher_path(const std::filesystem::path& target,
                                                         std::string_view token);

// Puts the candidate whose digest is `candidate_sha256` (the verified publication's `sha256`)
// in the place of the transaction's target as described above. Reads the transaction's target,
// token, before and stage; changes no record. Refusals: launcher_target's texts, the texts
// above, "Bootstrap entry open to other users refused" when the candidate to copy or its
// transaction folder is not the user's own (nothing copied), copy_with_hash's and
// transaction_dir's, sha256_file's and path_exists', and after the time limit the failed
// attempt's own text ("Launcher replacement refused: {}", "Destination already exists", "Atomic
// activation refused: {}"). The pause sleeps through `clock`.
[[nodiscard]] Status replace_launcher(const update::Context& context,
                                      const update::Transaction& transaction,
                                      std::string_view candidate_sha256,
                                      const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
