// Reading the update transaction and advancing its stage.
#include "update/transaction.h"

#include <algorithm>
#include <array>
#include <utility>

#include "release/check.h"
#include "records/parse_json_record.h"
#include "update/bootstrap_paths.h"
#include "update/active_pointer.h"
#include "update/helper_bundle.h"
#include "update/shared_read.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {

namespace {

using update::TransactionStage;

// The array follows the enum's declaration order, and stage_word indexes it by the enum value:
// kStateWritten is 2, and entry 2 is "state-written". Reordering either one breaks that mapping.
constexpr std::array<std::pair<TransactionStage, std::string_view>, 5> kStageWords = {{
    {TransactionStage::kPrepared, "prepared"},
    {TransactionStage::kReplaced, "replaced"},
    {TransactionStage::kStateWritten, "state-written"},
    {TransactionStage::kAcknowledged, "acknowledged"},
    {TransactionStage::kComplete, "complete"},
}};

// Both cases pass, so a parent_start mixing "Ab" and "aB" is accepted as long as it has exactly 16
// such digits.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether `next` may be written over `current` in a record that holds `transaction`.
bool may_follow(TransactionStage current, TransactionStage next,
                const update::Transaction& transaction) {
  // This runs before the successor rule, so even the plain step from "state-written" to
  // "acknowledged" is refused while new_bundle is unset.
  if ((next == TransactionStage::kAcknowledged || next == TransactionStage::kComplete) &&
      !transaction.new_bundle) {
    return false;
  }
  // This relies on consecutive enum values. kPrepared (0) to kReplaced (1) passes. kPrepared to
  // kStateWritten (2) fails here and at the final test. No backward step ever matches.
  if (static_cast<int>(next) == static_cast<int>(current) + 1) {
    return true;
  }
  // An accepted acknowledgement already recorded lets completion skip the "acknowledged" write.
  return current == TransactionStage::kStateWritten && next == TransactionStage::kComplete;
}

}  // namespace

std::string_view stage_word(TransactionStage stage) {
  return kStageWords[static_cast<std::size_t>(stage)].second;
}

std::optional<TransactionStage> parse_stage(std::string_view word) {
  // Exact byte comparison over the five words, so "Prepared" or " prepared" yields none.
  const auto* found = std::ranges::find(kStageWords, word, &std::pair<TransactionStage,
                                                                      std::string_view>::second);
  if (found == kStageWords.end()) {
    return std::nullopt;
  }
  return found->first;
}

std::filesystem::path transaction_path(const update::Context& context) {
  return context.bootstrap / "transaction.json";
}

Result<update::Transaction> read_transaction(const update::Context& context, const Clock& clock) {
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      read_shared_file(transaction_path(context), kTransactionMaxBytes, clock));
  TW_ASSIGN_OR_RETURN(update::Transaction transaction,
                      release::parse_json_record<update::Transaction>(bytes));
  TW_TRY(release::ensure(transaction.format == 1, kTransactionTargetMismatch));
  // The pointer is read only once the format passed, and its own errors pass through unchanged.
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(context));
  TW_TRY(release::ensure(transaction.target == pointer.target, kTransactionTargetMismatch));
  TW_TRY(release::check_sha256_hex(transaction.owner_bundle));
  TW_TRY(release::check_sha256_hex(transaction.before));
  TW_TRY(check_token(transaction.token));
  // Zero parent_pid is refused, as is a parent_start of any length other than 16.
  TW_TRY(release::ensure(transaction.parent_pid != 0 && transaction.parent_start.size() == 16 &&
                             std::ranges::all_of(transaction.parent_start, is_hex_digit),
                         kTransactionParentRefused));
  TW_TRY(release::ensure(parse_stage(transaction.stage).has_value(), kTransactionPhaseRefused));
  if (transaction.new_bundle) {
    TW_TRY(release::check_sha256_hex(*transaction.new_bundle));
    // Only a failure of helper_bundle_path matters here; the path it yields is discarded.
    TW_TRY(helper_bundle_path(context, *transaction.new_bundle));
  }
  // launch_pid with launch_start and launch_intent passes. No launch_pid but a launch_start fails.
  // Neither field set passes whatever launch_intent holds.
  const bool launch_consistent =
      transaction.launch_pid ? transaction.launch_start.has_value() && transaction.launch_intent
                             : !transaction.launch_start.has_value();
  TW_TRY(release::ensure(launch_consistent, kTransactionRelaunchRefused));
  return transaction;
}

Status set_transaction_stage(const update::Context& context, update::Transaction& transaction,
                             TransactionStage stage, const Clock& clock) {
  const std::optional<TransactionStage> current = parse_stage(transaction.stage);
  TW_TRY(release::ensure(current.has_value(), kTransactionPhaseRefused));
  // Repeating the recorded stage writes nothing, so a step retried after a crash succeeds without
  // touching the file.
  if (*current == stage) {
    return {};
  }
  TW_TRY(release::ensure(may_follow(*current, stage, transaction), kTransactionStageOrderRefused));
  // The caller's record changes before the write, so a failed write leaves it one stage ahead of
  // the file on disk.
  transaction.stage = std::string(stage_word(stage));
  return write_json_atomic(transaction_path(context), transaction, clock);
}

}  // namespace tarnwhistle::update_core
