// The gate before Setup changes anything: no update transaction waits for recovery and no other
// registered launcher runs.
#include "installer/files.h"
#include "installer/install.h"
#include "platform/process.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/session.h"

namespace tarnwhistle::installer {

Status ensure_launcher_idle(const update::Context& context) {
  TW_ASSIGN_OR_RETURN(const bool transaction,
                      safe_fs::path_exists(context.bootstrap / kTransactionFileName));
  TW_TRY(release::ensure(!transaction, "Launcher transaction requires recovery before Setup"));
  TW_ASSIGN_OR_RETURN(const bool running,
                      update_core::registered_launcher_active(context,
                                                              platform::current_process_id()));
  return release::ensure(!running, "Launcher is running; close it before Setup");
}

}  // namespace tarnwhistle::installer
