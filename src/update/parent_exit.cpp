/*
 * Opens the transaction's parent process by pid, start time and target and waits on its handle;
 * when no such process is found, the wait ends at once.
 */
#include "update/parent_exit.h"

#include "update_windows/process_identity.h"

namespace tarnwhistle::update_core {

Status wait_parent_exit(const update::Transaction& transaction,
                        std::chrono::milliseconds timeout) {
  TW_ASSIGN_OR_RETURN(const std::optional<update_windows::LauncherProcess> parent,
                      update_windows::open_process_by_identity(
                          transaction.parent_pid, transaction.parent_start, transaction.target));
  if (!parent) {
    return {};
  }
  return update_windows::wait_process_exit(parent->handle, timeout);
}

}  // namespace tarnwhistle::update_core
