// A busy machine for the length of a test: threads that keep processors busy and one that keeps
// writing and flushing a file, as a full build or test run beside the launcher does. The
// launcher's threads are then preempted at any step, and its disk writes wait behind others.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace tarnwhistle::testing {

class MachineLoad {
 public:
  // Starts `spinners` busy threads and one writer that rewrites and flushes a file of a few
  // MiB in `folder` again and again. Everything stops when the load is destroyed.
  MachineLoad(int spinners, const std::filesystem::path& folder);
  ~MachineLoad();
  MachineLoad(const MachineLoad&) = delete;
  MachineLoad& operator=(const MachineLoad&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> threads_;
};

// Half of the machine's processors, at least two: enough to make the launcher wait for a
// processor now and then, not so many that a run crawls.
[[nodiscard]] int half_the_processors();

}  // namespace tarnwhistle::testing
