// A second process that takes a named mutex, for tests of what other launcher processes do to
// it: it reports whether it got the mutex ("owned", "abandoned", "busy" or "error: ..."), holds
// it until the test lets it go on, and then releases it ("release") or ends still owning it
// ("keep"). The test binary defines TW_NAMED_MUTEX_CHILD, the path of named_mutex_child.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/open.h"
#include "platform/process.h"
#include "support/result_matchers.h"

namespace tarnwhistle::testing {

// The two ends of a pipe, owned.
struct HolderPipe {
  platform::File read_end;
  platform::File write_end;
};
inline HolderPipe make_holder_pipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {platform::File(ends[0]), platform::File(ends[1])};
}

// The child process of named_mutex_child.cpp, holding or not holding the mutex until told to end.
class MutexHolder {
 public:
  MutexHolder(std::string_view name, std::string_view ending) {
    Result<platform::File> program = platform::open_file(TW_NAMED_MUTEX_CHILD, platform::OpenMode::kReadShared);
    EXPECT_THAT(program, Succeeded());
    HolderPipe report = make_holder_pipe();
    HolderPipe hold = make_holder_pipe();
    platform::SpawnOptions options;
    options.executable = &*program;
    options.arguments = {"named_mutex_child", std::string(name), std::string(ending)};
    options.working_directory = std::filesystem::current_path();
    options.inherited = {&report.write_end, &hold.read_end};
    Result<platform::Process> process = platform::spawn_process(options);
    EXPECT_THAT(process, Succeeded());
    process_ = std::move(*process);
    report.write_end.close();
    hold.read_end.close();
    hold_ = std::move(hold.write_end);
    // Blocks until the child has reported (or ended: then the text is empty).
    char buffer[256];
    for (;;) {
      const Result<std::size_t> got = report.read_end.read(buffer);
      if (!got || *got == 0) {
        break;
      }
      outcome_.append(buffer, *got);
    }
  }
  ~MutexHolder() {
    if (process_.valid() && running()) {
      ::kill(static_cast<pid_t>(process_.id()), SIGKILL);
      wait_for_end();
    }
  }

  // The outcome line without its line feed.
  [[nodiscard]] std::string outcome() const {
    return outcome_.empty() ? outcome_ : outcome_.substr(0, outcome_.size() - 1);
  }
  // Lets the child go on to its ending and waits until it has ended.
  void finish() {
    hold_.close();
    wait_for_end();
  }
  void kill_hard() {
    ASSERT_EQ(::kill(static_cast<pid_t>(process_.id()), SIGKILL), 0);
    wait_for_end();
  }

 private:
  bool running() const {
    const Result<bool> state = platform::process_running(process_);
    return state && *state;
  }
  // Generous upper bound for an end that happens anyway.
  void wait_for_end() const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(running());
  }

  platform::Process process_;
  platform::File hold_;
  std::string outcome_;
};

}  // namespace tarnwhistle::testing
