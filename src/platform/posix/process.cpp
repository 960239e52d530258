// Processes on Linux: pidfds for handles, /proc for creation times and images, fork and
// execveat for starts.
#include "platform/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

struct ProcessAccess {
  static Process make(int handle, int info, std::uint32_t id, bool own_child) {
    Process process;
    process.handle_ = handle;
    process.info_ = info;
    process.id_ = id;
    process.own_child_ = own_child;
    return process;
  }
  static int handle(const Process& process) { return process.handle_; }
  static int info(const Process& process) { return process.info_; }
};

namespace {

using posix::fail_errno;
using posix::retry_eintr;

// How many handles one start may pass on; the child keeps their moved copies on its stack.
constexpr std::size_t kMaxInherited = 60;

// glibc 2.36 declares pidfd_open without C linkage, so the system call is made directly.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

// Blocks until the child has exited and reaps it. Only for a child that is about to exit.
void reap(int pidfd) {
  siginfo_t info{};
  (void)retry_eintr([&] { return ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED); });
}

// The /proc folder of `pid`, as a handle that keeps naming that process even after the id is
// reused; -1 with errno on failure.
int open_proc_folder(std::uint32_t pid) {
  const std::string folder = fmt::format("/proc/{}", pid);
  return retry_eintr(
      [&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW); });
}

// A file of the process's /proc folder, or the errno of the failed step.
std::expected<std::string, int> read_proc_text(const Process& process, const char* name) {
  const int folder = ProcessAccess::info(process);
  if (folder < 0) {
    return std::unexpected(ESRCH);
  }
  const File file(retry_eintr([&] { return ::openat(folder, name, O_RDONLY | O_CLOEXEC); }));
  if (!file.valid()) {
    return std::unexpected(errno);
  }
  std::string text;
  char buffer[1024];
  // The status line is far below this; the cap keeps a broken /proc from growing it forever.
  while (text.size() < 65536) {
    const ssize_t got =
        retry_eintr([&] { return ::read(file.native_handle(), buffer, sizeof buffer); });
    if (got < 0) {
      return std::unexpected(errno);
    }
    if (got == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

Result<std::string> read_proc_file(const Process& process, const char* name) {
  std::expected<std::string, int> text = read_proc_text(process, name);
  if (!text) {
    return fail_errno(text.error());
  }
  return std::move(*text);
}

// Field `wanted` of a /proc/<pid>/stat line, numbered from 1 as proc(5) does. The command name
// in field 2 may hold blanks and parentheses, so fields are counted from its last ')'.
std::optional<std::string_view> stat_field(std::string_view stat, int wanted) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || wanted < 3) {
    return std::nullopt;
  }
  std::string_view rest = stat.substr(close + 1);
  int field = 2;
  while (true) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (++field == wanted) {
      return rest.substr(0, end);
    }
    rest.remove_prefix(end);
  }
}

std::optional<std::uint64_t> stat_number(std::string_view stat, int wanted) {
  const std::optional<std::string_view> digits = stat_field(stat, wanted);
  if (!digits || digits->empty() || digits->size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : *digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Field 22: the start in clock ticks since boot.
std::optional<std::uint64_t> start_ticks(std::string_view stat) { return stat_number(stat, 22); }

// True until the process of a pidfd exits: the pidfd becomes readable then.
Result<bool> handle_running(int pidfd) {
  if (pidfd < 0) {
    return fail_errno(EBADF);  // poll would skip it and call a closed handle running
  }
  pollfd watch{pidfd, POLLIN, 0};
  const int ready = retry_eintr([&] { return ::poll(&watch, 1, 0); });
  if (ready < 0) {
    return fail_errno(errno);
  }
  if ((watch.revents & POLLNVAL) != 0) {
    return fail_errno(EBADF);
  }
  return ready == 0;
}

// ---- The child side of a start: async-signal-safe calls only, from fork to exec. ----

struct ChildPlan {
  pid_t parent = 0;  // the caller, whose death must end the held child
  int go = -1;      // reads the parent's go-ahead
  int go_sender = -1;  // the parent's end, closed first so the parent's death reads as the end
  int report = -1;  // carries errno back when the start fails
  int executable = -1;
  int folder = -1;
  int null_device = -1;  // the detached child's standard streams; -1 when attached
  const int* inherited = nullptr;
  int inherited_count = 0;
  char* const* argv = nullptr;
};

[[noreturn]] void child_fail(int report) {
  const int code = errno;
  (void)!::write(report, &code, sizeof code);
  ::_exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan, const sigset_t& mask) {
  // Nothing runs until the parent holds a handle on this process; without the go-ahead the
  // child ends before the executable was ever started. The end of the go-ahead socket alone does
  // not show the parent's death: another child forked meanwhile by another thread holds a copy
  // of the parent's end until it execs, and two held siblings would wait on each other for
  // ever. So the kernel ends the held child with the parent as well (the forking thread, which
  // cannot leave before it has sent the go-ahead), and a parent already gone is checked after.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || ::getppid() != plan.parent) {
    ::_exit(127);
  }
  ::close(plan.go_sender);
  char go = 0;
  if (retry_eintr([&] { return ::read(plan.go, &go, 1); }) != 1) {
    ::_exit(127);
  }
  // The started program must not die with the thread that started it.
  if (::prctl(PR_SET_PDEATHSIG, 0) < 0) {
    ::_exit(127);
  }
  // Every descriptor the child still needs moves above the target slots 3 .. 3+n-1 first, so
  // placing one inherited handle can never overwrite another.
  const int high = 3 + plan.inherited_count;
  const int report = ::fcntl(plan.report, F_DUPFD_CLOEXEC, high);
  if (report < 0) {
    child_fail(plan.report);
  }
  const int executable = ::fcntl(plan.executable, F_DUPFD_CLOEXEC, high);
  const int folder = ::fcntl(plan.folder, F_DUPFD_CLOEXEC, high);
  if (executable < 0 || folder < 0) {
    child_fail(report);
  }
  const int null_device =
      plan.null_device < 0 ? -1 : ::fcntl(plan.null_device, F_DUPFD_CLOEXEC, high);
  if (plan.null_device >= 0 && null_device < 0) {
    child_fail(report);
  }
  int moved[kMaxInherited];
  for (int i = 0; i < plan.inherited_count; ++i) {
    moved[i] = ::fcntl(plan.inherited[i], F_DUPFD_CLOEXEC, high);
    if (moved[i] < 0) {
      child_fail(report);
    }
  }
  for (int i = 0; i < plan.inherited_count; ++i) {
    // dup2 clears close-on-exec on the new slot: these are the handles the child keeps.
    if (::dup2(moved[i], 3 + i) < 0) {
      child_fail(report);
    }
  }
  if (null_device >= 0) {
    for (int stream = 0; stream < 3; ++stream) {
      if (::dup2(null_device, stream) < 0) {
        child_fail(report);
      }
    }
    if (::setsid() < 0) {
      child_fail(report);
    }
  }
  if (::fchdir(folder) < 0) {
    child_fail(report);
  }
  // Everything from `high` up closes at the exec: the launcher's own files, locks and pipes.
  if (::close_range(static_cast<unsigned>(high), ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
    child_fail(report);
  }
  // Handlers of the launcher must not run in the child between unblocking and the exec.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
        action.sa_handler != SIG_DFL) {
      action = {};
      action.sa_handler = SIG_DFL;
      (void)::sigaction(signal, &action, nullptr);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::execveat(executable, "", plan.argv, environ, AT_EMPTY_PATH);
  child_fail(report);
}

}  // namespace

Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      info_(std::exchange(other.info_, -1)),
      id_(std::exchange(other.id_, 0)),
      own_child_(std::exchange(other.own_child_, false)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    info_ = std::exchange(other.info_, -1);
    id_ = std::exchange(other.id_, 0);
    own_child_ = std::exchange(other.own_child_, false);
  }
  return *this;
}

Process::~Process() { close(); }

void Process::close() {
  if (info_ >= 0) {
    ::close(std::exchange(info_, -1));
  }
  if (handle_ < 0) {
    return;
  }
  const int handle = std::exchange(handle_, -1);
  if (std::exchange(own_child_, false)) {
    siginfo_t info{};
    const int reaped = retry_eintr(
        [&] { return ::waitid(P_PIDFD, static_cast<id_t>(handle), &info, WEXITED | WNOHANG); });
    if (reaped == 0 && info.si_pid == 0) {
      // Still running: a waiter reaps it whenever it ends, and the process itself runs on.
      try {
        std::thread([handle] {
          reap(handle);
          ::close(handle);
        }).detach();
        return;
      } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends.
      }
    }
  }
  ::close(handle);
}

Result<std::optional<Process>> open_process(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) {
    return std::optional<Process>();  // no process can have this id
  }
  File handle(pidfd_open(static_cast<pid_t>(id)));
  if (!handle.valid()) {
    // ESRCH: no task has the id. ENOENT (EINVAL before Linux 6.9): the id is a thread's, not a
    // process's; thread ids share the number space, and no process has this id either.
    if (errno == ESRCH || errno == ENOENT || errno == EINVAL) {
      return std::optional<Process>();
    }
    return fail_errno(errno);
  }
  File folder(open_proc_folder(id));
  if (!folder.valid() && errno != ENOENT) {
    return fail_errno(errno);
  }
  // The folder names this process only if it still ran after the folder was opened; otherwise
  // it may belong to a later process of the same id and is dropped: the times and image of an
  // exited process are not readable through this handle.
  TW_ASSIGN_OR_RETURN(const bool running, handle_running(handle.native_handle()));
  if (!running) {
    folder.close();
  }
  return std::optional<Process>(
      ProcessAccess::make(handle.release(), folder.valid() ? folder.release() : -1, id, false));
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<Process> current_process() {
  const std::uint32_t id = current_process_id();
  File handle(pidfd_open(static_cast<pid_t>(id)));
  if (!handle.valid()) {
    return fail_errno(errno);
  }
  File folder(open_proc_folder(id));
  if (!folder.valid()) {
    return fail_errno(errno);
  }
  return ProcessAccess::make(handle.release(), folder.release(), id, false);
}

Result<bool> process_running(const Process& process) {
  return handle_running(ProcessAccess::handle(process));
}

Result<bool> process_exiting(const Process& process) {
  TW_ASSIGN_OR_RETURN(const bool running, handle_running(ProcessAccess::handle(process)));
  if (!running) {
    return true;
  }
  const std::expected<std::string, int> stat = read_proc_text(process, "stat");
  if (!stat) {
    // The /proc entry goes with the process; a handle opened without it (see open_process)
    // cannot tell, so only a vanished entry counts as the exit.
    if (ProcessAccess::info(process) >= 0 && (stat.error() == ESRCH || stat.error() == ENOENT)) {
      return true;
    }
    return fail_errno(stat.error());
  }
  // Field 3 is the state of the main thread, field 9 its kernel flags. PF_EXITING (0x4) is set
  // at the very start of the exit, before the image, memory and files are released; a zombie
  // ('Z') or dead ('X') main thread has finished its part of the exit.
  constexpr std::uint64_t kExitingFlag = 0x4;
  const std::optional<std::string_view> state = stat_field(*stat, 3);
  const std::optional<std::uint64_t> flags = stat_number(*stat, 9);
  if (!state || !flags) {
    return fail("process status unreadable");
  }
  return *state == "Z" || *state == "X" || (*flags & kExitingFlag) != 0;
}

Result<bool> wait_process_exit(const Process& process, std::chrono::milliseconds timeout) {
  const int pidfd = ProcessAccess::handle(process);
  if (pidfd < 0) {
    return fail_errno(EBADF);
  }
  // One poll sleeps until the exit or the time-out; a signal that interrupts it resumes it with
  // what is left of the time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int wait = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        left.count(), 0, std::numeric_limits<int>::max()));
    pollfd watch{pidfd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, wait);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return fail_errno(errno);
    }
    if ((watch.revents & POLLNVAL) != 0) {
      return fail_errno(EBADF);
    }
    return ready > 0;
  }
}

Result<std::string> process_start_time(const Process& process) {
  TW_ASSIGN_OR_RETURN(const std::string stat, read_proc_file(process, "stat"));
  const std::optional<std::uint64_t> ticks = start_ticks(stat);
  if (!ticks) {
    return fail("process status unreadable");
  }
  return fmt::format("{:016x}", *ticks);
}

Result<ProcessImage> process_image_path(const Process& process) {
  const int folder = ProcessAccess::info(process);
  if (folder < 0) {
    return fail_errno(ESRCH);
  }
  char buffer[PATH_MAX + 1];
  const ssize_t length = ::readlinkat(folder, "exe", buffer, sizeof buffer);
  if (length < 0) {
    return fail_errno(errno);
  }
  if (static_cast<std::size_t>(length) == sizeof buffer) {
    return fail_errno(ENAMETOOLONG);  // readlink cut it short
  }
  std::string_view text(buffer, static_cast<std::size_t>(length));
  constexpr std::string_view kUnlinked = " (deleted)";
  ProcessImage image;
  image.unlinked = text.ends_with(kUnlinked);
  if (image.unlinked) {
    text.remove_suffix(kUnlinked.size());
  }
  image.path = std::filesystem::path(std::string(text));
  return image;
}

Result<Process> spawn_process(const SpawnOptions& options) {
  if (options.executable == nullptr || !options.executable->valid() || options.arguments.empty()) {
    return fail_errno(EINVAL);
  }
  if (options.inherited.size() > kMaxInherited) {
    return fail_errno(EMFILE);
  }
  std::vector<int> inherited;
  for (const File* file : options.inherited) {
    if (file == nullptr || !file->valid()) {
      return fail_errno(EBADF);
    }
    inherited.push_back(file->native_handle());
  }
  // Everything that allocates happens before the fork.
  std::vector<std::string> texts = options.arguments;
  std::vector<char*> argv;
  for (std::string& text : texts) {
    if (text.find('\0') != std::string::npos) {
      return fail("argument contains a NUL character");
    }
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  TW_TRY(posix::check_no_nul(options.working_directory));
  File folder(retry_eintr([&] {
    return ::open(options.working_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  }));
  if (folder.native_handle() < 0) {
    return fail_errno(errno);
  }
  int report_pipe[2];
  if (::pipe2(report_pipe, O_CLOEXEC) < 0) {
    return fail_errno(errno);
  }
  File report_read(report_pipe[0]);
  File report_write(report_pipe[1]);
  // A socket, not a pipe, carries the go-ahead: a send to a child that died cannot raise SIGPIPE.
  int go_pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go_pair) < 0) {
    return fail_errno(errno);
  }
  File go_send(go_pair[0]);
  File go_receive(go_pair[1]);
  File null_device;
  if (options.session == ChildSession::kDetached) {
    null_device = File(retry_eintr([] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }));
    if (!null_device.valid()) {
      return fail_errno(errno);
    }
  }

  const ChildPlan plan{::getpid(),
                       go_receive.native_handle(),
                       go_send.native_handle(),
                       report_write.native_handle(),
                       options.executable->native_handle(),
                       folder.native_handle(),
                       null_device.native_handle(),
                       inherited.data(),
                       static_cast<int>(inherited.size()),
                       argv.data()};
  // Signals stay blocked across the fork so no handler of the launcher runs in the child.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    run_child(plan, previous);
  }
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  report_write.close();
  go_receive.close();
  folder.close();
  null_device.close();
  if (pid < 0) {
    return fail_errno(fork_error);
  }
  const auto id = static_cast<std::uint32_t>(pid);
  File handle(pidfd_open(pid));
  const int handle_error = errno;
  File info(handle.native_handle() >= 0 ? open_proc_folder(id) : -1);
  const int info_error = errno;
  if (handle.native_handle() < 0 || info.native_handle() < 0) {
    // The child has not started the executable and ends without the go-ahead.
    go_send.close();
    siginfo_t ignored{};
    (void)retry_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &ignored, WEXITED); });
    return fail_errno(handle.native_handle() < 0 ? handle_error : info_error);
  }
  if (options.before_start) {
    const Status held = [&]() -> Status {
      // A view of the child for the time read only: its own copy of the /proc handle.
      const int view = ::fcntl(info.native_handle(), F_DUPFD_CLOEXEC, 0);
      if (view < 0) {
        return fail_errno(errno);
      }
      const Process child = ProcessAccess::make(-1, view, id, false);
      TW_ASSIGN_OR_RETURN(const std::string start, process_start_time(child));
      return options.before_start(id, start);
    }();
    if (!held) {
      // Without the go-ahead the child ends before it started anything.
      go_send.close();
      reap(handle.native_handle());
      return std::unexpected(std::move(held).error());
    }
  }
  const char go = 1;
  if (retry_eintr([&] { return ::send(go_send.native_handle(), &go, 1, MSG_NOSIGNAL); }) != 1) {
    const int send_error = errno;  // the child died before it could start anything
    reap(handle.native_handle());
    return fail_errno(send_error);
  }
  go_send.close();
  // The report pipe closes at the exec; four bytes instead are the errno of a failed step.
  int code = 0;
  std::size_t got = 0;
  while (got < sizeof code) {
    const ssize_t n = retry_eintr([&] {
      return ::read(report_read.native_handle(), reinterpret_cast<char*>(&code) + got,
                    sizeof code - got);
    });
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got != 0) {
    reap(handle.native_handle());
    return fail_errno(got == sizeof code ? code : EIO);
  }
  return ProcessAccess::make(handle.release(), info.release(), id, true);
}

}  // namespace tarnwhistle::platform
