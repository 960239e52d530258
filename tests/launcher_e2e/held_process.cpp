/*
 * Forks a child that asks to be traced and then executes the image with an empty environment, so
 * the kernel stops it at the exec; the parent waits for that stop, reads the process's creation
 * time through the platform layer, and holds the id until exit kills and reaps it.
 */
#include "held_process.h"

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "platform/process.h"

namespace tarnwhistle::testing {

HeldProcess::HeldProcess(const std::filesystem::path& image) {
  const std::string path = image.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Stopped by the kernel at the exec, before the image runs a single instruction.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* const envp[] = {nullptr};
    execve(path.c_str(), argv, envp);
    // Reached only when execve fails; the parent's wait then sees an exit instead of a stop and
    // throws.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFSTOPPED(status)) {
    pid_ = -1;
    throw std::runtime_error("the held process did not stop at its exec");
  }
  auto opened = platform::open_process(static_cast<std::uint32_t>(pid_));
  if (!opened || !*opened) {
    // A constructor that throws runs no destructor, so the stopped child is killed and reaped
    // here.
    exit();
    throw std::runtime_error("the held process cannot be opened");
  }
  auto start = platform::process_start_time(**opened);
  if (!start) {
    exit();
    throw std::runtime_error("the held process's start time cannot be read");
  }
  start_ = *start;
}

HeldProcess::~HeldProcess() { exit(); }

void HeldProcess::exit() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace tarnwhistle::testing
