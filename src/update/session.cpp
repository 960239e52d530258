// The launcher session and the start-up registration.
#include "update/session.h"

#include "platform/os_error.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_entry.h"
#include "update/bootstrap_paths.h"
#include "update/active_pointer.h"
#include "update/helper_bundle.h"
#include "update/launcher_target.h"
#include "update/private_entry.h"
#include "update/shared_read.h"
#include "update/transaction.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/file_replace.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::update_core {

namespace {

constexpr std::string_view kTimeMismatch = "Launcher process time mismatch";

}  // namespace

std::filesystem::path session_path(const update::Context& context) {
  return context.bootstrap / "launcher-session.json";
}

std::filesystem::path update_lock_path(const update::Context& context) {
  return context.bootstrap / "launcher-update.lock";
}

Result<platform::File> open_update_lock(const update::Context& context) {
  // The lock layer refuses a lock file that another user owns, whatever the folder, with the
  // one description of that rule; in the bootstrap folder it is the refusal of every entry there.
  static const std::string not_private =
      wrap_text(safe_fs::texts::kFilesystemRefused, platform::kNotPrivateText);
  Result<platform::File> lock = safe_fs::open_lock_file(update_lock_path(context));
  if (!lock && lock.error() == not_private) {
    return fail(kBootstrapEntryShared);
  }
  return lock;
}

Result<std::optional<update::Session>> read_session(const update::Context& context,
                                                    const Clock& clock) {
  const std::filesystem::path path = session_path(context);
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return std::optional<update::Session>();
  }
  TW_ASSIGN_OR_RETURN(const std::string bytes, read_shared_file(path, kSessionMaxBytes, clock));
  TW_ASSIGN_OR_RETURN(update::Session session, release::parse_json_record<update::Session>(bytes));
  TW_TRY(release::ensure(session.format == 1, kSessionFormatRefused));
  TW_TRY(launcher_target(context, session.target));
  if (session.starting) {
    TW_TRY(release::ensure(!session.pid && !session.start, kIntentIdentityRefused));
  } else {
    TW_TRY(release::ensure(session.pid && session.start, kSessionIdentityMissing));
  }
  if (session.token) {
    TW_TRY(check_token(*session.token));
  }
  return std::optional<update::Session>(std::move(session));
}

Result<bool> registered_launcher_active(const update::Context& context, std::uint32_t left_out,
                                        const Clock& clock) {
  TW_ASSIGN_OR_RETURN(const std::optional<update::Session> session, read_session(context, clock));
  if (!session) {
    return false;
  }
  if (session->starting) {
    // Every caller holds launcher-update.lock, so the relaunch that wrote this intent has ended,
    // and a relaunch records the identity before the launcher it starts may run anything: an
    // intent still without an identity started nothing. The next session write replaces it.
    return false;
  }
  auto opened = update_windows::open_process_by_identity(*session->pid, *session->start,
                                                         session->target);
  if (!opened) {
    if (opened.error() == kTimeMismatch) {
      return false;  // the id now names a later process: the registered one is gone
    }
    return std::unexpected(std::move(opened).error());
  }
  return opened->has_value() && (*opened)->pid != left_out;
}

Status register_launcher_start(const update::Context& context,
                               const std::filesystem::path& executable, const Clock& clock) {
  TW_TRY(create_bootstrap_folder(context));
  TW_TRY(refuse_shared_bootstrap(context));
  TW_ASSIGN_OR_RETURN(const platform::File lock, open_update_lock(context));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path canonical,
                      update_windows::canonical_path(executable));
  TW_ASSIGN_OR_RETURN(const update::ProcessIdentity identity,
                      update_windows::current_process_identity(canonical));
  TW_ASSIGN_OR_RETURN(const bool other_active,
                      registered_launcher_active(context, identity.pid, clock));
  TW_TRY(release::ensure(!other_active, kAnotherLauncherActive));
  TW_ASSIGN_OR_RETURN(const bool pending, safe_fs::path_exists(transaction_path(context)));
  TW_TRY(release::ensure(!pending, kRecoveryRequiresEntryPoint));
  // Whatever the entry step would refuse (a script of another build, an entry open to other
  // users) is refused before the bundle, the pointer and the session are written, so the refusal
  // changes nothing.
  TW_TRY(check_bootstrap_entry(context));
  TW_ASSIGN_OR_RETURN(const std::string bundle, install_helper_bundle(context, canonical));
  const std::filesystem::path pointer_path = context.bootstrap / "active.json";
  TW_ASSIGN_OR_RETURN(const bool has_pointer, safe_fs::path_exists(pointer_path));
  if (!has_pointer) {
    TW_TRY(write_json_atomic(pointer_path, update::Pointer{1, bundle, canonical.string()}, clock));
  } else {
    TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(context));
    TW_ASSIGN_OR_RETURN(const std::filesystem::path registered,
                        update_windows::canonical_path(pointer.target));
    TW_TRY(release::ensure(registered == canonical, kRegisteredTargetMismatch));
  }
  const update::Session session{1, identity.pid, identity.start, canonical.string(), false,
                                std::nullopt};
  TW_TRY(write_json_atomic(session_path(context), session, clock));
  // The update lock is released when `lock` closes, after the entry is in place.
  return ensure_bootstrap_entry(context);
}

}  // namespace tarnwhistle::update_core
