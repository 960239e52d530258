// Starting the launcher target again after an update, or after a recovery that found nothing to
// finish, and, with a transaction, waiting until the new launcher acknowledges itself.
//
//   no other live launcher -> intent session -> [launch_intent] -> no leftover acknowledgement
//     -> start -> [launch identity in the transaction] -> identity session
//     -> [poll the acknowledgement every 100 ms, up to 30 s, while the process runs -> check it
//        -> still running 250 ms later -> new_bundle]
//
// Each step is recorded before the next, so a helper that dies anywhere leaves records that a
// recovery either continues or refuses as needing diagnosis. No failure ends the started
// launcher, and nothing written is taken back.
#pragma once

#include <filesystem>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/publication.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

// Starts `target` with "--launcher-bootstrap-started" and, with a transaction, also
// "--launcher-update-token=<token>". Without a transaction (`transaction` and `manifest` null)
// it returns once the identity session is written and sets the report's version to the running
// build's. With one, the transaction is changed in place and rewritten at each step, and the
// wait ends with new_bundle set to the acknowledged bundle. `report` and `report_path` are the
// helper's report and where it lives. Time is read from `clock` and slept through it.
[[nodiscard]] Status relaunch_launcher(
    const update::Context& context, const std::filesystem::path& target,
    update::Transaction* transaction /* null: no transaction */,
    const update::Manifest* manifest /* null without a transaction */, update::Report& report,
    const std::filesystem::path& report_path, const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
