// Replacing the launcher executable, judged by hashes and resumable.
#include "update/replace_launcher.h"

#include <optional>
#include <string>

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_paths.h"
#include "update/executable_hash.h"
#include "update/launcher_target.h"
#include "update/private_entry.h"
#include "update/replacement_seam.h"
#include "update/transaction.h"
#include "update_windows/file_replace.h"

namespace tarnwhistle::update_core {

namespace {

using Digest = std::optional<std::string>;

// Appends rather than replaces the extension: target "dir/launcher.exe", token "t1" and suffix
// ".new" give "dir/launcher.exe.t1.new".
std::filesystem::path with_suffix(const std::filesystem::path& target, std::string_view token,
                                  std::string_view suffix) {
  std::filesystem::path path = target;
  path += ".";
  path += std::string(token);
  path += std::string(suffix);
  return path;
}

// The three files of one replacement and the two digests they may hold.
struct Replacement {
  // `before` is the old launcher's digest taken from the transaction, and `after` is the
  // candidate's digest; these are the only two contents any of the files may hold.
  std::filesystem::path target;
  std::filesystem::path temporary;
  std::filesystem::path backup;
  std::filesystem::path candidate;
  std::string before;
  std::string after;

  // Refuses a candidate that is open to other users, then copies it to the temporary path,
  // checking the copy against `after`.
  [[nodiscard]] Status make_temporary() const {
    TW_TRY(refuse_shared_in_folder(candidate));
    return copy_with_hash(candidate, temporary, after);
  }

  // Replaces an existing target while keeping the old file as the backup, or moves the temporary
  // into a missing target. Either way the move goes through the test seam.
  [[nodiscard]] Status attempt() const {
    TW_ASSIGN_OR_RETURN(const bool target_exists, safe_fs::path_exists(target));
    const std::function<Status()> real = [&]() -> Status {
      if (target_exists) {
        return update_windows::replace_file(target, temporary, backup);
      }
      return safe_fs::rename_no_replace(temporary, target);
    };
    return replacement_attempt({target, temporary, backup, target_exists, real});
  }
};

}  // namespace

std::filesystem::path temporary_launcher_path(const std::filesystem::path& target,
                                              std::string_view token) {
  return with_suffix(target, token, ".new");
}

std::filesystem::path backup_launcher_path(const std::filesystem::path& target,
                                           std::string_view token) {
  return with_suffix(target, token, ".backup");
}

Status replace_launcher(const update::Context& context, const update::Transaction& transaction,
                        std::string_view candidate_sha256, const Clock& clock) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path target,
                      launcher_target(context, transaction.target));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      transaction_dir(context, transaction.token));
  const Replacement files{target,
                          temporary_launcher_path(target, transaction.token),
                          backup_launcher_path(target, transaction.token),
                          folder / "candidate.exe",
                          transaction.before,
                          std::string(candidate_sha256)};

  // What an earlier run left, judged before anything changes.
  TW_ASSIGN_OR_RETURN(const Digest backup, hash_if_present(files.backup));
  // Leftovers from an earlier run are judged before anything changes. A backup may only hold the
  // old launcher, and a temporary copy may only hold the candidate.
  TW_TRY(release::ensure(!backup || *backup == files.before, kUnknownBackup));
  TW_ASSIGN_OR_RETURN(const Digest temporary, hash_if_present(files.temporary));
  TW_TRY(release::ensure(!temporary || *temporary == files.after, kUnknownTemporary));
  TW_ASSIGN_OR_RETURN(const Digest current, hash_if_present(files.target));
  // The optional equals `after` only when the target exists and holds the candidate. A rerun after
  // success therefore returns here and leaves the leftover files untouched.
  if (current == files.after) {
    return {};
  }
  // A missing target passes both checks. A present target must hold the old launcher, and may only
  // still be there at the "prepared" stage.
  TW_TRY(release::ensure(!current || *current == files.before, kUnknownTarget));
  TW_TRY(release::ensure(!current || transaction.stage == stage_word(update::TransactionStage::kPrepared),
                         kCannotRollBack));
  // A temporary copy that survived the checks above already holds the candidate, so it is reused.
  if (!temporary) {
    TW_TRY(files.make_temporary());
  }

  const auto started = clock.now();
  while (true) {
    // The attempt's status is kept but not acted on yet; the three digests below decide the
    // outcome.
    const Status attempted = files.attempt();
    // Whatever the attempt said, the files decide.
    TW_ASSIGN_OR_RETURN(const Digest seen_target, hash_if_present(files.target));
    TW_ASSIGN_OR_RETURN(const Digest seen_backup, hash_if_present(files.backup));
    TW_ASSIGN_OR_RETURN(const Digest seen_temporary, hash_if_present(files.temporary));
    TW_TRY(release::ensure(!seen_backup || *seen_backup == files.before, kBackupAmbiguous));
    TW_TRY(release::ensure(!seen_temporary || *seen_temporary == files.after, kStagingAmbiguous));
    if (seen_target == files.after) {
      return {};
    }
    TW_TRY(release::ensure(!seen_target || *seen_target == files.before, kReplacementAmbiguous));
    // Truncates to whole seconds, so 29.9 s counts as 29 and another attempt follows. At 30 s the
    // attempt's own error is returned if it failed, otherwise the lock text.
    if (std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started) >=
        ReplacementLimits::kTimeLimit) {
      if (!attempted) {
        return attempted;
      }
      return fail(kTargetRemainedLocked);
    }
    // An attempt may consume the temporary copy without the candidate reaching the target, so the
    // copy is made again before the next try.
    if (!seen_temporary) {
      TW_TRY(files.make_temporary());
    }
    clock.sleep_for(ReplacementLimits::kPause);
  }
}

}  // namespace tarnwhistle::update_core
