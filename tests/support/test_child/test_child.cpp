#include "support/test_child/test_child.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace tarnwhistle::testing {

namespace fs = std::filesystem;

fs::path install_test_child(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(TW_TEST_CHILD_BINARY, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms(0755));
  return path;
}

std::optional<ChildRecord> wait_for_record(const fs::path& file, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > end) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(file);
  ChildRecord record;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "arg") {
      record.arguments.push_back(value);
    } else if (key == "cwd") {
      record.working_folder = value;
    } else if (key == "session_leader") {
      record.session_leader = value == "yes";
    } else if (key == "fd") {
      record.descriptors.push_back(value);
    }
  }
  return record;
}

}  // namespace tarnwhistle::testing
