// Another process writing to the same disk while a benchmark measures: a game download or a
// compiler beside the launcher, whose unwritten data a flush of the whole disk would wait for.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tarnwhistle::bench {

// Starts a child process that keeps writing a file of 1 GiB at `path` (on the disk being
// measured) round after round, never flushing it, so the disk always has others' unwritten data;
// stops the child and removes the file when destroyed.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(std::filesystem::path path);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

 private:
  std::filesystem::path path_;
  pid_t child_ = -1;
};

}  // namespace tarnwhistle::bench
