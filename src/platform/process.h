// Processes: starting a child with an explicit set of inherited handles, and holding, watching
// and identifying a running process by a handle that cannot be confused with a later process of
// the same id.
//
// Identity. A process is named by its id together with its creation time, written as 16
// lower-case hexadecimal digits. Windows: the FILETIME of GetProcessTimes. Here: field 22 of
// /proc/<pid>/stat, the start in clock ticks since boot. The two are never compared with each
// other, only with what the same platform recorded.
//
// Handles. Windows: a process handle. Here: a pidfd (pidfd_open) together with a descriptor of
// the process's /proc folder, taken while the pidfd proved the process alive, so every later
// read of times or image reaches that process or fails; it never reaches a process that reused
// the id. Dropping a handle never ends the process. A child this layer started is reaped: at
// once when it has exited, otherwise by a small waiting thread once it exits, so no zombie stays.
//
// Errors are the launcher's OS error description ("No such process (os error 3)").
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::platform {

class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  [[nodiscard]] bool valid() const { return handle_ >= 0; }
  [[nodiscard]] std::uint32_t id() const { return id_; }
  // Closes the handle; the process runs on.
  void close();

  // The platform bodies build and read handles through this.
  friend struct ProcessAccess;

 private:
  int handle_ = -1;
  int info_ = -1;
  std::uint32_t id_ = 0;
  bool own_child_ = false;
};

// The running process with this id, or none when no process has it. Windows: OpenProcess with
// SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, where ERROR_INVALID_PARAMETER means none.
// Here an id that names a thread rather than a process is none as well, and a process that
// exited but was not yet reaped by its parent is still found; ask process_running.
[[nodiscard]] Result<std::optional<Process>> open_process(std::uint32_t id);

// A handle on the calling process.
[[nodiscard]] Result<Process> current_process();
[[nodiscard]] std::uint32_t current_process_id();

// True while the process runs, false once it has exited (a zero-time wait on the handle). A
// closed or empty handle is an error, never a running process.
[[nodiscard]] Result<bool> process_running(const Process& process);

// Waits until the process exits or `timeout` has passed, sleeping in the kernel meanwhile (poll
// on the pidfd; Windows: WaitForSingleObject): true once it has exited, false when it still runs
// at the time-out. A closed or empty handle is an error. Nothing ends the process.
[[nodiscard]] Result<bool> wait_process_exit(const Process& process,
                                             std::chrono::milliseconds timeout);

// The creation time as 16 lower-case hexadecimal digits, zero-padded.
[[nodiscard]] Result<std::string> process_start_time(const Process& process);

// The executable image a process runs, as the system names it.
struct ProcessImage {
  std::filesystem::path path;
  // True when the image file no longer has this name: it was removed or replaced after the
  // process started (Linux marks the name " (deleted)"; Windows never lets a running image go).
  // Such an image is never the file that now stands at `path`.
  bool unlinked = false;
};
[[nodiscard]] Result<ProcessImage> process_image_path(const Process& process);

// Whether a child stays attached to the caller's session and standard streams.
enum class ChildSession {
  // The caller's session and process group, and the caller's standard input, output and error.
  kAttached,
  // A session of its own (no controlling terminal; the caller's terminal and process-group
  // signals do not reach it) and the null device as standard input, output and error, so it
  // holds nothing of the caller's, not even a pipe that someone waits on to close. Windows: a
  // process created without handle inheritance.
  kDetached,
};

struct SpawnOptions {
  // The open executable that runs. The child is created from this handle, never by looking the
  // path up again, so the file that was opened and checked is the file that runs. Windows opens
  // it without write or delete sharing and starts it by path while the handle blocks any change.
  const File* executable = nullptr;
  // The argument vector, program name first. Windows joins it into one quoted command line; here
  // it is passed as it is.
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  // The only handles the child inherits, as descriptors 3, 4, ... in this order. Standard input,
  // output and error (0 to 2) stay as the caller's; every other descriptor is closed in the
  // child. Windows: PROC_THREAD_ATTRIBUTE_HANDLE_LIST with inheritable duplicates.
  std::vector<const File*> inherited;
  ChildSession session = ChildSession::kAttached;
};

// Starts a child process with the caller's environment. The call either returns a started
// child that runs the executable, or fails with the system's error for the step that failed,
// the executable's start included (reported back from the child through a close-on-exec pipe);
// a failed start leaves no process behind. An argument holding a NUL fails before anything is
// started.
[[nodiscard]] Result<Process> spawn_process(const SpawnOptions& options);

}  // namespace tarnwhistle::platform
