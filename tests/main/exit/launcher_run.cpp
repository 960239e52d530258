/*
 * Starts the launcher as a child process, with standard input and output on /dev/null and standard
 * error in a file, and tracks how it ended by polling waitpid. Destroying a LauncherRun kills the
 * child if it is still running. It then reaps every remaining child of the test process.
 * adopt_orphans makes the test process a subreaper, so descendants the launcher leaves behind
 * become its children. end_all_children then finds them through /proc.
 */
#include "launcher_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnwhistle::testing {
namespace {

// A status that is neither a normal exit nor a signal leaves both fields as RunEnd constructs
// them.
RunEnd end_of(int status) {
  RunEnd end;
  if (WIFEXITED(status)) {
    end.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

// The ids of the calling process's children, from /proc.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    // std::atoi gives 0 for names that are not numbers, such as "self", so those entries are
    // skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == self) {
      found.push_back(pid);
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

LauncherRun::LauncherRun(const std::filesystem::path& program,
                         const std::map<std::string, std::string>& env,
                         const std::filesystem::path& err_file) {
  // envp and argv point into strings local to this constructor. They are built before fork so the
  // child only has to open, dup2 and execve.
  std::vector<std::string> env_texts;
  for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string path = program.string();
  const std::string err_path = err_file.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_ = fork();
  if (pid_ < 0) {
    std::fputs("launcher run: fork failed\n", stderr);
    std::abort();
  }
  if (pid_ == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    // Each run truncates its error file, so the file holds only this run's standard error.
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    execve(path.c_str(), argv, envp.data());
    _exit(127);  // not exit(): the parent's atexit handlers must not run in the child
  }
}

LauncherRun::~LauncherRun() {
  // If the launcher is still running, it is killed with SIGKILL and reaped before any orphaned
  // descendants are collected.
  if (running()) {
    kill(pid_, SIGKILL);
    (void)wait(std::chrono::minutes(1));
  }
  end_all_children();
}

bool LauncherRun::running() {
  // end_ caches the result, because waitpid reports a child only once.
  if (end_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    end_ = end_of(status);
  }
  return !end_;
}

// Polls every 5 ms. At the deadline it returns nullopt and leaves the process running.
std::optional<RunEnd> LauncherRun::wait(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return end_;
}

void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void end_all_children() {
  // Repeats until /proc shows no children. Killing one child can hand its own children to this
  // subreaper, and they appear on the next pass.
  for (;;) {
    const std::vector<pid_t> left = children();
    if (left.empty()) return;
    for (const pid_t pid : left) {
      kill(pid, SIGKILL);
    }
    for (const pid_t pid : left) {
      // waitpid is retried only when interrupted by a signal.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace tarnwhistle::testing
