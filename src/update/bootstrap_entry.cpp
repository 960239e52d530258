// Creating or checking the bootstrap script and its desktop entry.
#include "update/bootstrap_entry.h"

#include "release/check.h"
#include "safe_fs/place_new_file.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_script.h"
#include "update/desktop_entry.h"
#include "update/private_entry.h"

namespace tarnwhistle::update_core {

namespace {

// Places `bytes` at `target` unless something already stands there; `differs` is the text for
// a file that does not hold `bytes` (an existing one only when `existing_must_match`).
Status place_text(const std::filesystem::path& target, std::string_view bytes,
                  bool existing_must_match, std::string_view differs) {
  const safe_fs::NewFileContent content{
      .fill = [&](const platform::File& file) -> Status {
        return safe_fs::filesystem_refused(file.write_all(bytes));
      },
      .verify = [&](const platform::File& file, safe_fs::Placed which) -> Status {
        if (which == safe_fs::Placed::kExisting && !existing_must_match) {
          return {};
        }
        TW_ASSIGN_OR_RETURN(const bool same, safe_fs::file_holds(file, bytes));
        return release::ensure(same, differs);
      },
      .mode = 0755,
  };
  TW_TRY(safe_fs::place_new_file(target, content));
  return {};
}

// Whether the script is in place: false when there is none; true for one that passes its checks
// (the user's own, byte-equal to the built-in text). Writes nothing.
Result<bool> script_in_place(const std::filesystem::path& path) {
  TW_TRY(safe_fs::refuse_reparse(path));
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return false;
  }
  TW_TRY(refuse_shared_entry(path));
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      safe_fs::read_bounded(path, kBootstrapScriptReadMax));
  TW_TRY(release::ensure(bytes == bootstrap_script(), kBootstrapEntryDiffers));
  return true;
}

// Whether the desktop entry is in place: any existing one of the user's own is. Writes nothing.
Result<bool> desktop_entry_in_place(const std::filesystem::path& path) {
  TW_TRY(safe_fs::refuse_reparse(path));
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (exists) {
    TW_TRY(refuse_shared_entry(path));
  }
  return exists;
}

Status ensure_script(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const bool in_place, script_in_place(path));
  if (in_place) {
    safe_fs::keep_existing_file(path);
    return {};
  }
  // A script that another writer placed meanwhile is held to the same rule.
  return place_text(path, bootstrap_script(), true, kBootstrapEntryDiffers);
}

Status ensure_desktop_entry(const std::filesystem::path& path,
                            const std::filesystem::path& script,
                            const std::filesystem::path& folder) {
  TW_ASSIGN_OR_RETURN(const bool in_place, desktop_entry_in_place(path));
  if (in_place) {
    safe_fs::keep_existing_file(path);
    return {};
  }
  TW_ASSIGN_OR_RETURN(const std::string entry, desktop_entry(script, folder));
  return place_text(path, entry, false, kShortcutCreationFailed);
}

}  // namespace

Status ensure_bootstrap_entry(const update::Context& context) {
  const std::filesystem::path script = context.bootstrap / kBootstrapScriptName;
  TW_TRY(refuse_shared_bootstrap(context));
  TW_TRY(ensure_script(script));
  return ensure_desktop_entry(context.bootstrap / kDesktopEntryName, script, context.bootstrap);
}

Status check_bootstrap_entry(const update::Context& context) {
  // ensure_bootstrap_entry's steps in its order, with the writes left out.
  const std::filesystem::path script = context.bootstrap / kBootstrapScriptName;
  TW_TRY(refuse_shared_bootstrap(context));
  TW_TRY(script_in_place(script));
  TW_ASSIGN_OR_RETURN(const bool desktop_in_place,
                      desktop_entry_in_place(context.bootstrap / kDesktopEntryName));
  if (!desktop_in_place) {
    TW_TRY(desktop_entry(script, context.bootstrap));
  }
  return {};
}

}  // namespace tarnwhistle::update_core
