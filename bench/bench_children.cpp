#include "bench_children.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tarnwhistle::bench {

namespace fs = std::filesystem;

double run_program(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // A tool's own output (sha256sum's line) would only clutter the report.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed");
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

fs::path make_scratch(std::string_view prefix) {
  const char* given = std::getenv("TW_BENCH_DIR");
  std::string pattern = ((given != nullptr ? fs::path(given) : fs::temp_directory_path()) /
                         (std::string(prefix) + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

void clean(benchmark::State& state, const fs::path& folder) {
  state.PauseTiming();
  fs::remove_all(folder);
  ::sync();
  state.ResumeTiming();
}

void Collector::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    seconds_[run.run_name.function_name] =
        run.real_accumulated_time / static_cast<double>(run.iterations);
  }
}

}  // namespace tarnwhistle::bench
