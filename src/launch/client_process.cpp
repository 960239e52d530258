// The client start and its repeatable check.
#include "launch/client_process.h"

#include "launch/command_line.h"
#include "launch/executable_path.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::launch {
namespace {

constexpr std::string_view kClientGone = "Client process exited or unavailable";

// A read of the client's times or image fails once the client is on its way out, a moment
// before its handle shows the exit; such a failure is the exit.
Status exit_or(const ClientProcess& client, std::string failure) {
  TW_TRY(release::ensure(!platform::process_exiting(client.process).value_or(false), kClientGone));
  return fail(std::move(failure));
}

}  // namespace

Result<ClientProcess> start_client(platform::File lock,
                                   const std::filesystem::path& executable_path,
                                   const platform::File& executable,
                                   const std::filesystem::path& ack_path,
                                   std::string_view challenge) {
  // `lock` is owned from here: every early return below closes it.
  TW_TRY(safe_fs::refuse_reparse(executable_path));
  TW_TRY(safe_fs::refuse_reparse(ack_path));
  TW_TRY(release::check_version_reference(challenge));
  TW_TRY(to_wide_arg(executable_path.string()));
  const std::filesystem::path folder = executable_path.parent_path();
  TW_TRY(release::ensure(!folder.empty(), "Client directory absent"));
  TW_TRY(to_wide_arg(folder.string()));
  std::vector<std::string> arguments =
      client_arguments(executable_path.string(), ack_path.string(), challenge);
  // Windows starts the client from this one quoted line. Here the argument vector is passed
  // as it is and nothing is split again, but the line's limit holds all the same.
  TW_TRY(client_command_line(arguments));

  platform::SpawnOptions options;
  options.executable = &executable;
  options.arguments = std::move(arguments);
  options.working_directory = folder;
  options.inherited = {&lock};
  Result<platform::Process> started = platform::spawn_process(options);
  // From here the client's inherited handle is the only open handle of client.lock.
  lock.close();
  if (!started) {
    return fail_wrapped("Client creation refused: {}", started.error());
  }
  TW_ASSIGN_OR_RETURN_WRAP(std::string start, platform::process_start_time(*started),
                           "Created process identity unavailable: {}");
  ClientProcess client;
  client.pid = started->id();
  client.start = std::move(start);
  client.image = executable_path;
  client.process = std::move(*started);
  TW_TRY(check_client_process(client));
  return client;
}

Status check_client_process(const ClientProcess& client) {
  const Result<bool> running = platform::process_running(client.process);
  TW_TRY(release::ensure(running.value_or(false), kClientGone));
  const Result<std::string> start = platform::process_start_time(client.process);
  if (!start) {
    return exit_or(client, wrap_text("Client process time unavailable: {}", start.error()));
  }
  TW_TRY(release::ensure(*start == client.start, "Client process start changed"));
  const Result<platform::ProcessImage> image = platform::process_image_path(client.process);
  if (!image) {
    return exit_or(client, wrap_text("Client executable unavailable: {}", image.error()));
  }
  return check_running_image(*image, client.image);
}

}  // namespace tarnwhistle::launch
