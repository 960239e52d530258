// Detached starts of launcher-side processes.
#include "update_windows/process_start.h"

#include <optional>

#include "platform/open.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::update_windows {

Result<std::string> wide_path(std::string_view text) {
  TW_TRY(release::ensure(text.find('\0') == std::string_view::npos, kNulRefused));
  return std::string(text);
}

Result<LauncherProcess> spawn_launcher_process(const std::filesystem::path& executable,
                                               const std::vector<std::string>& arguments,
                                               std::uint32_t /*flags: no meaning here*/,
                                               const IdentityRecorder& record) {
  TW_TRY(safe_fs::refuse_reparse(executable));
  std::vector<std::string> argv{executable.native()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  for (const std::string& text : argv) {
    TW_TRY(wide_path(text));
  }
  const std::filesystem::path folder = executable.parent_path();
  TW_TRY(release::ensure(!folder.empty() && folder != executable, "Launcher cwd unavailable"));
  TW_TRY(wide_path(folder.native()));

  constexpr std::string_view kCreationRefused = "Launcher process creation refused: {}";
  TW_ASSIGN_OR_RETURN_WRAP(const platform::File program,
                           platform::open_file(executable, platform::OpenMode::kReadShared),
                           kCreationRefused);
  platform::SpawnOptions options;
  options.executable = &program;
  options.arguments = std::move(argv);
  options.working_directory = folder;
  options.session = platform::ChildSession::kDetached;
  // The recorder's own failure is the start's error as it is, not a creation refusal.
  std::optional<std::string> unrecorded;
  if (record) {
    options.before_start = [&](std::uint32_t pid, const std::string& start) -> Status {
      Status recorded = record(update::ProcessIdentity{pid, start});
      if (!recorded) {
        unrecorded = recorded.error();
      }
      return recorded;
    };
  }
  Result<platform::Process> spawned = platform::spawn_process(options);
  if (!spawned && unrecorded) {
    return fail(*unrecorded);
  }
  TW_ASSIGN_OR_RETURN_WRAP(platform::Process handle, std::move(spawned), kCreationRefused);
  LauncherProcess started{handle.id(), {}, std::move(handle)};
  TW_ASSIGN_OR_RETURN(started.start, update_windows::process_start_time(started.handle));
  TW_TRY(verify_process_identity(started, executable));
  return started;
}

}  // namespace tarnwhistle::update_windows
