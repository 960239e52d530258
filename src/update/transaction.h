// The update transaction: the one record that carries a launcher update across the death of any
// process involved. A helper creates it at "prepared" once the candidate is verified, advances
// it stage by stage, and removes it when the update is complete or abandoned; while it exists an
// update is in flight.
//
// Stages, in the only order a transaction passes them, and what is on disk once each is written:
//   prepared      the candidate and its signed publication in transaction-<token>; the target
//                 may still be the old launcher (or, after an interrupted replacement, missing or
//                 already the candidate)
//   replaced      the target is the candidate; an old target was kept as the backup
//   state-written launcher-state.json accepts the publication of this token
//   acknowledged  new_bundle is set: the updated launcher started and acknowledged itself
//   complete      only the pointer, the archive and the removal remain
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::update {

enum class TransactionStage { kPrepared, kReplaced, kStateWritten, kAcknowledged, kComplete };

}  // namespace tarnwhistle::update

namespace tarnwhistle::update_core {

inline constexpr std::uint64_t kTransactionMaxBytes = 16384;

inline constexpr std::string_view kTransactionTargetMismatch =
    "Launcher transaction target mismatch";
inline constexpr std::string_view kTransactionParentRefused =
    "Launcher transaction parent identity refused";
inline constexpr std::string_view kTransactionPhaseRefused = "Launcher transaction phase refused";
inline constexpr std::string_view kTransactionRelaunchRefused =
    "Launcher transaction relaunch identity refused";
// A stage written out of order: anything but the next stage, or a stage whose guarantee the
// record does not carry ("acknowledged" and "complete" need new_bundle).
inline constexpr std::string_view kTransactionStageOrderRefused =
    "Launcher transaction stage order refused";
// Once a transaction has passed "prepared" the old launcher is never put back.
inline constexpr std::string_view kCannotRollBack = "Activated launcher cannot roll back";

// The stored word of a stage: "prepared", "replaced", "state-written", "acknowledged",
// "complete".
[[nodiscard]] std::string_view stage_word(update::TransactionStage stage);
// The stage a word names, compared byte for byte; none for any other spelling or case.
[[nodiscard]] std::optional<update::TransactionStage> parse_stage(std::string_view word);

[[nodiscard]] std::filesystem::path transaction_path(const update::Context& context);

// The validated transaction of <bootstrap>/transaction.json. Every failure is returned and
// nothing is repaired or removed. Checks, in order: the shared read (cap 16384 bytes, its
// texts; a missing file fails there), the record guard and strict parse (all twelve keys, the
// nullable ones written as null), `format` 1 and `target` equal to the active pointer's
// ("Launcher transaction target mismatch"; the pointer is read only for format 1 and its own
// errors pass through), owner_bundle and before ("Invalid SHA256"), token ("Launcher token
// refused"), parent_pid not 0 and parent_start 16 hexadecimal digits of either case ("Launcher
// transaction parent identity refused"), the stage word ("Launcher transaction phase refused"),
// a set new_bundle ("Invalid SHA256", then its helper copy must verify), the launch fields
// (launch_start set exactly when launch_pid is, and launch_pid only with launch_intent:
// "Launcher transaction relaunch identity refused").
[[nodiscard]] Result<update::Transaction> read_transaction(const update::Context& context,
                                                           const Clock& clock = Clock::real());

// Writes `transaction` with its stage set to `stage` through the atomic record writer. Only the
// next stage is written ("replaced" over "prepared", "state-written" over "replaced",
// "acknowledged" over "state-written", "complete" over "acknowledged" or, once new_bundle is
// recorded, over "state-written"); the stage already recorded is a success that writes nothing.
// Anything else, and "acknowledged" or "complete" without new_bundle, is "Launcher transaction
// stage order refused" and changes nothing; an unknown current word is "Launcher transaction
// phase refused". Once the order passes, the caller's record keeps the new stage even when the
// write fails, and the writer's error is returned.
[[nodiscard]] Status set_transaction_stage(const update::Context& context,
                                           update::Transaction& transaction,
                                           update::TransactionStage stage,
                                           const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
