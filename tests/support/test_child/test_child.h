// Test helpers around the test child (main.cpp): copy it under a launcher's name and read what
// it recorded.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwhistle::testing {

// Copies the test child to `path` (mode 0755), creating the folder. Returns `path`.
std::filesystem::path install_test_child(const std::filesystem::path& path);

// What one run of the test child recorded with --record=<file>.
struct ChildRecord {
  std::vector<std::string> arguments;  // its own name first
  std::string working_folder;
  bool session_leader = false;
  // Each open descriptor with what it names ("0 /dev/null", "3 /tmp/x").
  std::vector<std::string> descriptors;
};

// Waits for the record file (it appears whole) at most `limit` and reads it; none when it did not
// appear. The limit only bounds a wait for something that happens anyway.
std::optional<ChildRecord> wait_for_record(const std::filesystem::path& file,
                                           std::chrono::milliseconds limit =
                                               std::chrono::seconds(60));

}  // namespace tarnwhistle::testing
