// A running process of a chosen image that does nothing: the image is executed under ptrace and
// held at its first instruction, so the process runs exactly that executable, with its own id and
// creation time, for as long as a test needs it. It stands in for a UI launcher (whose window
// this machine cannot show; ending it is what that launcher does once its helper reports
// "prepared") and for a running game client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnwhistle::testing {

class HeldProcess {
 public:
  // Starts `image` held; throws when it cannot be started or its identity cannot be read.
  explicit HeldProcess(const std::filesystem::path& image);
  ~HeldProcess();
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // The creation time text the launcher's own records use.
  [[nodiscard]] const std::string& start() const { return start_; }
  [[nodiscard]] bool running() const { return pid_ > 0; }

  // Kills and reaps it (idempotent).
  void exit();

 private:
  pid_t pid_ = -1;
  std::string start_;
};

}  // namespace tarnwhistle::testing
