// Test helpers around the fake game client: put it into a payload folder as Tarnwhistle.exe with
// its release.json, choose its faults through the environment, read what it reported, and end it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"

namespace tarnwhistle::testing {

struct FakeRelease {
  std::string release_id = "tarnwhistle-1.4.0";
  std::string build_id = "build.20240611";
  std::string compatibility_id = "compat-3";
};

// Copies the fake client to <payload>/Tarnwhistle.exe (mode 0755) and writes
// <payload>/release.json; creates the folder. Returns the executable's path.
std::filesystem::path install_fake_client(const std::filesystem::path& payload,
                                          const FakeRelease& release = {});

// The challenge the helpers pass when a test does not care which.
inline constexpr std::string_view kFakeChallenge = "0123456789abcdef0123456789abcdef";

// Options that start the fake client at `executable` from its open handle `program`, in its own
// folder, with the launcher's four arguments and `lock` as the one inherited handle.
platform::SpawnOptions fake_client_spawn(const std::filesystem::path& executable,
                                         const platform::File& program, const platform::File& lock,
                                         const std::filesystem::path& ack_path);

// Sets the fake client's control variables for the clients this test starts and clears them
// again when it goes out of scope.
class FakeClientControl {
 public:
  FakeClientControl() = default;
  FakeClientControl(const FakeClientControl&) = delete;
  FakeClientControl& operator=(const FakeClientControl&) = delete;
  ~FakeClientControl();

  void set_modes(const std::string& comma_separated);
  void set_ack_delay_ms(long ms);
  void set_lifetime_ms(long ms);
  void set_report(const std::filesystem::path& path);
  // The client holds back what follows its acknowledgement (exit-after-ack, close-lock,
  // main-thread-exit) until `path` exists, so a test decides when it happens.
  void set_hold_file(const std::filesystem::path& path);

 private:
  void set(const char* name, const std::string& value);
  std::vector<const char*> names_;
};

// What a fake client reported at its start.
struct FakeClientReport {
  std::vector<std::string> arguments;
  std::string working_folder;
  std::uint32_t pid = 0;
  std::vector<int> descriptors;
};

// Waits up to 10 s for the report file to appear and parses it; none when it never came.
std::optional<FakeClientReport> wait_for_report(const std::filesystem::path& path);
// The report when the file exists now, without waiting.
std::optional<FakeClientReport> read_report(const std::filesystem::path& path);

// Waits up to 10 s for a file to appear; false when it never came.
bool wait_for_file(const std::filesystem::path& path);

// Ends a process with SIGKILL (no effect when it is gone).
void kill_process(std::uint32_t pid);

}  // namespace tarnwhistle::testing
