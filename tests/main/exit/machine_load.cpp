#include "machine_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace tarnwhistle::testing {
namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr int kBlocksPerFile = 8;

void spin(const std::atomic<bool>& stop) {
  // Volatile, so the optimiser keeps the work.
  volatile unsigned long sink = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<unsigned long>(i);
  }
}

void write_again_and_again(const std::atomic<bool>& stop, const std::filesystem::path& file) {
  const std::string block(kBlock, 'x');
  while (!stop.load(std::memory_order_relaxed)) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    for (int i = 0; i < kBlocksPerFile && !stop.load(std::memory_order_relaxed); ++i) {
      if (write(fd, block.data(), block.size()) < 0) break;
    }
    (void)fsync(fd);
    close(fd);
  }
  (void)unlink(file.c_str());
}

}  // namespace

MachineLoad::MachineLoad(int spinners, const std::filesystem::path& folder) {
  for (int i = 0; i < spinners; ++i) {
    threads_.emplace_back([this] { spin(stop_); });
  }
  threads_.emplace_back(
      [this, file = folder / "machine-load.bin"] { write_again_and_again(stop_, file); });
}

MachineLoad::~MachineLoad() {
  stop_ = true;
  threads_.clear();  // joins
}

int half_the_processors() {
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()) / 2);
}

}  // namespace tarnwhistle::testing
