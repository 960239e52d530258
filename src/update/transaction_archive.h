// The two ends of an update transaction: completion, which makes the new launcher's bundle the
// active one, and abandonment before the launcher executable was touched. Each keeps a copy of
// the record for diagnosis (complete.json, abandoned.json; a later one overwrites it) and then
// removes transaction.json. Nothing in the launcher reads the copies.
//
// Every step is safe to repeat after a crash: the pointer and the copy are rewritten whole with
// the same content, and the removal comes last, so a transaction that is still on disk has not
// been finished.
#pragma once

#include <filesystem>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

[[nodiscard]] std::filesystem::path complete_archive_path(const update::Context& context);
[[nodiscard]] std::filesystem::path abandoned_archive_path(const update::Context& context);

// For a transaction at "complete" with new_bundle set (else "Launcher transaction stage order
// refused", nothing written): active.json {1, new_bundle, target}, then complete.json with the
// record as it stands, then the removal of transaction.json ("Filesystem refused: {}"). The
// first failure is returned and leaves the later steps undone.
[[nodiscard]] Status complete_transaction(const update::Context& context,
                                          const update::Transaction& transaction,
                                          const Clock& clock = Clock::real());

// For a transaction still at "prepared" (else "Activated launcher cannot roll back", nothing
// written): abandoned.json with the record, then the removal of transaction.json. The
// transaction folder and its candidate stay.
[[nodiscard]] Status abandon_transaction(const update::Context& context,
                                         const update::Transaction& transaction,
                                         const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
