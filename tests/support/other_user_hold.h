// A process of another user (nobody, 65534; the tests run as root) that takes an exclusive flock
// on a file and holds it until told to let go, as `flock -o -x -n <file> sleep 600` run by that
// user would: once it is that user, it opens the file by its path, read-only, which is all flock
// needs. The file's folders must let that user through: a TempDir is made 0700, so a test opens
// the folders on the way first (let_others_through).
//
// The child is forked, not started: from the fork on it only makes system calls, keeps no
// descriptor of the test but its two pipes, and never returns into the test's code.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os_error.h"

namespace tarnwhistle::testing {

inline constexpr unsigned kNobody = 65534;

// Gives others the right to pass through `folder` and every folder above it up to and including
// `top` (o+x), so a process of another user can reach an entry of `folder` by its path.
inline void let_others_through(const std::filesystem::path& top,
                               const std::filesystem::path& folder) {
  for (std::filesystem::path at = folder;; at = at.parent_path()) {
    std::filesystem::permissions(at, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    if (at == top || at == at.parent_path()) {
      break;
    }
  }
}

class OtherUserHold {
 public:
  explicit OtherUserHold(const std::filesystem::path& file) : path_(file.string()) {
    int command[2] = {-1, -1};
    int reply[2] = {-1, -1};
    EXPECT_EQ(::pipe2(command, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(reply, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      serve(command[0], reply[1]);  // never returns
    }
    ::close(command[0]);
    ::close(reply[1]);
    command_ = command[1];
    reply_ = reply[0];
  }
  OtherUserHold(const OtherUserHold&) = delete;
  OtherUserHold& operator=(const OtherUserHold&) = delete;
  ~OtherUserHold() {
    ::close(command_);  // the child ends at the end of its commands, letting go of its lock
    ::close(reply_);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
  }

  // Opens the file and takes its lock: "held", or the OS error description of the open or of
  // the lock (the descriptor is then closed again).
  std::string take() { return ask('t'); }
  // Closes the held descriptor, which lets go of the lock: "released".
  std::string let_go() { return ask('l'); }

 private:
  std::string ask(char what) {
    if (::write(command_, &what, 1) != 1) {
      return "no child";
    }
    int answer = -1;
    if (::read(reply_, &answer, sizeof answer) != sizeof answer) {
      return "no answer";
    }
    if (answer != 0) {
      return platform::os_error_description(answer);
    }
    return what == 't' ? "held" : "released";
  }

  [[noreturn]] void serve(int command, int reply) {
    // Only the two pipes stay open, at 3 and 4: a lock of the test inherited here would
    // otherwise outlive the test's own release of it.
    const int high_command = ::fcntl(command, F_DUPFD, 10);
    const int high_reply = ::fcntl(reply, F_DUPFD, 10);
    if (high_command < 0 || high_reply < 0 || ::dup2(high_command, 3) != 3 ||
        ::dup2(high_reply, 4) != 4 || ::syscall(SYS_close_range, 5U, ~0U, 0U) != 0) {
      ::_exit(2);
    }
    const gid_t groups[1] = {kNobody};
    if (::syscall(SYS_setgroups, 0, groups) != 0 || ::syscall(SYS_setgid, kNobody) != 0 ||
        ::syscall(SYS_setuid, kNobody) != 0) {
      ::_exit(3);
    }
    int held = -1;
    char what = 0;
    while (::read(3, &what, 1) == 1) {
      int answer = 0;
      if (what == 't') {
        held = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (held < 0) {
          answer = errno;
        } else if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
          answer = errno;
          ::close(held);
          held = -1;
        }
      } else if (held >= 0) {
        ::close(held);
        held = -1;
      }
      if (::write(4, &answer, sizeof answer) != sizeof answer) {
        break;
      }
    }
    ::_exit(0);
  }

  std::string path_;
  pid_t pid_ = -1;
  int command_ = -1;
  int reply_ = -1;
};

// The entries among `paths` that another user (nobody) can open by their path and lock
// exclusively, as `flock -x -n <entry>` run by that user would, each let go again at once. The
// entries are tried in one forked process of that user, which only makes system calls.
inline std::vector<std::filesystem::path> held_by_other_user(
    const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> texts;
  for (const auto& path : paths) {
    texts.push_back(path.string());
  }
  int reply[2] = {-1, -1};
  EXPECT_EQ(::pipe2(reply, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[1] = {kNobody};
    if (::syscall(SYS_setgroups, 0, groups) != 0 || ::syscall(SYS_setgid, kNobody) != 0 ||
        ::syscall(SYS_setuid, kNobody) != 0) {
      ::_exit(3);
    }
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
      const int held = ::open(texts[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (held < 0) {
        continue;
      }
      const bool locked = ::flock(held, LOCK_EX | LOCK_NB) == 0;
      ::close(held);
      if (locked && ::write(reply[1], &i, sizeof i) != sizeof i) {
        ::_exit(4);
      }
    }
    ::_exit(0);
  }
  ::close(reply[1]);
  std::vector<std::filesystem::path> held;
  std::uint32_t index = 0;
  while (::read(reply[0], &index, sizeof index) == sizeof index) {
    held.push_back(paths.at(index));
  }
  ::close(reply[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return held;
}

}  // namespace tarnwhistle::testing
