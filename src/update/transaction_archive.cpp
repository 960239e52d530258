// Completing and abandoning an update transaction.
#include "update/transaction_archive.h"

#include "common/fault_point.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/transaction.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {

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
  return safe_fs::remove_file(transaction_path(context));
}

Status abandon_transaction(const update::Context& context, const update::Transaction& transaction,
                           const Clock& clock) {
  TW_TRY(release::ensure(transaction.stage == stage_word(update::TransactionStage::kPrepared),
                         kCannotRollBack));
  TW_TRY(write_json_atomic(abandoned_archive_path(context), transaction, clock));
  return safe_fs::remove_file(transaction_path(context));
}

}  // namespace tarnwhistle::update_core
