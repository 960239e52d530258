// Completing and abandoning an update transaction.
#include "update/transaction_archive.h"

#include "common/fault_point.h"
#include "release/check.h"
#include "safe_fs/place_new_file.h"
#include "safe_fs/safe_fs.h"
#include "update/replace_launcher.h"
#include "update/transaction.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {

namespace {

// The transaction's last step. The copy of the candidate beside the target that a kill left
// half-written goes first, while transaction.json still brings a later recovery back here; the
// backup and a whole temporary copy stay, as every update keeps them. A leftover that cannot go
// costs only its space and never holds the transaction open.
Status end_transaction(const update::Context& context, const update::Transaction& transaction) {
  (void)safe_fs::remove_stale_partial(
      temporary_launcher_path(std::filesystem::path(transaction.target), transaction.token));
  return safe_fs::remove_file(transaction_path(context));
}

}  // namespace

std::filesystem::path complete_archive_path(const update::Context& context) {
  return context.bootstrap / "complete.json";
}

std::filesystem::path abandoned_archive_path(const update::Context& context) {
  return context.bootstrap / "abandoned.json";
}

Status complete_transaction(const update::Context& context,
                            const update::Transaction& transaction, const Clock& clock) {
  TW_TRY(release::ensure(transaction.stage == stage_word(update::TransactionStage::kComplete) &&
                             transaction.new_bundle.has_value(),
                         kTransactionStageOrderRefused));
  const update::Pointer pointer{1, *transaction.new_bundle, transaction.target};
  TW_TRY(write_json_atomic(context.bootstrap / "active.json", pointer, clock));
  fault_point("update.after_pointer_write");
  TW_TRY(write_json_atomic(complete_archive_path(context), transaction, clock));
  fault_point("update.after_complete_record");
  return end_transaction(context, transaction);
}

Status abandon_transaction(const update::Context& context, const update::Transaction& transaction,
                           const Clock& clock) {
  TW_TRY(release::ensure(transaction.stage == stage_word(update::TransactionStage::kPrepared),
                         kCannotRollBack));
  TW_TRY(write_json_atomic(abandoned_archive_path(context), transaction, clock));
  return end_transaction(context, transaction);
}

}  // namespace tarnwhistle::update_core
