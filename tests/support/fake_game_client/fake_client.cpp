// The fake game client helpers.
#include "support/fake_game_client/fake_client.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace tarnwhistle::testing {

// overwrite_existing lets a test install again into the same payload folder. The permissions are
// set afterwards so the copy is executable whatever the source's mode.
std::filesystem::path install_fake_client(const std::filesystem::path& payload,
                                          const FakeRelease& release) {
  std::filesystem::create_directories(payload);
  const std::filesystem::path executable = payload / "Tarnwhistle.exe";
  std::filesystem::copy_file(TW_FAKE_GAME_CLIENT_BINARY, executable,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(executable, std::filesystem::perms(0755));
  // Values are inserted without escaping. A quote in an id would break the client's reading, which
  // stops at the next quote.
  write_file(payload / "release.json",
             "{\"release_id\":\"" + release.release_id + "\",\"build_id\":\"" + release.build_id +
                 "\",\"compatibility_id\":\"" + release.compatibility_id + "\"}");
  return executable;
}

// The arguments give exactly the argc of 4 that the client checks: argv[0], "--", session and
// challenge. The options keep pointers to program and lock, so both must outlive the spawn.
platform::SpawnOptions fake_client_spawn(const std::filesystem::path& executable,
                                         const platform::File& program, const platform::File& lock,
                                         const std::filesystem::path& ack_path) {
  platform::SpawnOptions options;
  options.executable = &program;
  options.arguments = {executable.string(), "--", "--launcher-session=" + ack_path.string(),
                       "--launcher-challenge=" + std::string(kFakeChallenge)};
  options.working_directory = executable.parent_path();
  options.inherited = {&lock};
  return options;
}

// Each name recorded by set is cleared, including names set more than once.
FakeClientControl::~FakeClientControl() {
  for (const char* name : names_) {
    ::unsetenv(name);
  }
}

void FakeClientControl::set(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
  names_.push_back(name);
}

void FakeClientControl::set_modes(const std::string& modes) { set("TW_FAKE_CLIENT_MODE", modes); }
void FakeClientControl::set_ack_delay_ms(long ms) {
  set("TW_FAKE_CLIENT_ACK_DELAY_MS", std::to_string(ms));
}
void FakeClientControl::set_lifetime_ms(long ms) {
  set("TW_FAKE_CLIENT_LIFETIME_MS", std::to_string(ms));
}
void FakeClientControl::set_hold_file(const std::filesystem::path& path) {
  set("TW_FAKE_CLIENT_HOLD_FILE", path.string());
}
void FakeClientControl::set_report(const std::filesystem::path& path) {
  set("TW_FAKE_CLIENT_REPORT", path.string());
}

// 1000 polls of 10 ms bound the wait at about 10 s.
bool wait_for_file(const std::filesystem::path& path) {
  // Polls a process outside the test's control: there is no clock to inject.
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<FakeClientReport> wait_for_report(const std::filesystem::path& path) {
  if (!wait_for_file(path)) {
    return std::nullopt;
  }
  return read_report(path);
}

std::optional<FakeClientReport> read_report(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    return std::nullopt;
  }
  FakeClientReport report;
  std::istringstream lines(read_file(path));
  std::string line;
  // Each line is split at its first '='. A line without one yields npos, so both key and value
  // become the whole line; that key matches nothing and the line is skipped. Unknown keys are
  // ignored, and stoul/stoi throw on non-numeric values.
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "arg") {
      report.arguments.push_back(value);
    } else if (key == "cwd") {
      report.working_folder = value;
    } else if (key == "pid") {
      report.pid = static_cast<std::uint32_t>(std::stoul(value));
    } else if (key == "fd") {
      report.descriptors.push_back(std::stoi(value));
    }
  }
  return report;
}

void kill_process(std::uint32_t pid) {
  // Zero is skipped because kill(0, …) would signal the whole process group.
  if (pid != 0) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

}  // namespace tarnwhistle::testing
