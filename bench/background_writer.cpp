// The background writer: a forked child that overwrites one large file in 1 MiB blocks forever.
#include "background_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <system_error>

namespace tarnwhistle::bench {
namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr off_t kFileBytes = off_t{1} << 30;

// The child's body: only system calls after the fork, as a child of a threaded process may.
[[noreturn]] void write_forever(int fd, const char* block) {
  off_t offset = 0;
  while (true) {
    if (::pwrite(fd, block, kBlock, offset) <= 0) {
      ::_exit(1);
    }
    offset = (offset + static_cast<off_t>(kBlock)) % kFileBytes;
  }
}

}  // namespace

BackgroundWriter::BackgroundWriter(std::filesystem::path path) : path_(std::move(path)) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + path_.string());
  }
  // Bytes that do not repeat within a block, made before the fork.
  const std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) {
    block[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  child_ = ::fork();
  if (child_ == 0) {
    write_forever(fd, block.get());
  }
  ::close(fd);
  if (child_ < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot fork the background writer");
  }
}

BackgroundWriter::~BackgroundWriter() {
  ::kill(child_, SIGKILL);
  int status = 0;
  ::waitpid(child_, &status, 0);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace tarnwhistle::bench
