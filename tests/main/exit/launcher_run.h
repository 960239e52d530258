// One run of the launcher executable as a child of the test, with its standard error kept in a
// file, and the clean-up of every process it leaves behind (its web view's processes, an update
// helper it started): the test makes itself their reaper, so they end with the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarnwhistle::testing {

struct RunEnd {
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;
};

class LauncherRun {
 public:
  // Starts `program` with exactly `env`, no standard input, standard output discarded and
  // standard error written to `err_file`; aborts the test binary when it cannot start.
  LauncherRun(const std::filesystem::path& program, const std::map<std::string, std::string>& env,
              const std::filesystem::path& err_file);
  // Kills it when it still runs, and every process it left.
  ~LauncherRun();
  LauncherRun(const LauncherRun&) = delete;
  LauncherRun& operator=(const LauncherRun&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool running();
  // Waits for its end; none after `bound` (it then still runs).
  [[nodiscard]] std::optional<RunEnd> wait(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  std::optional<RunEnd> end_;
};

// Makes the calling process the reaper of its orphaned descendants (called once, before runs).
void adopt_orphans();

// Kills and reaps every child of the calling process, adopted ones included, until none is left.
void end_all_children();

}  // namespace tarnwhistle::testing
