// The test child: a tiny program the process tests start in place of a launcher or helper. It
// understands three options among whatever else it is given, in this order of effect:
//   --record=<file>   writes what it was started with: every argument (its own name first), the
//                     working folder, whether it leads its own session, and each open descriptor
//                     with what it names; the file appears complete in one rename
//   --sleep-ms=<n>    sleeps n milliseconds; --sleep-ms=forever sleeps until it is killed
//   --wait-file=<f>   waits until the file <f> exists (the test says when to go on)
//   --exit=<code>     the exit code (0 without it)
// Every other argument is only recorded. It uses nothing but the C library, so it holds no
// descriptor of its own beyond the one it lists /proc/self/fd with.
#include <dirent.h>
#include <sys/stat.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string option(int argc, char** argv, const char* name) {
  const std::size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0) {
      return argv[i] + length;
    }
  }
  return {};
}

std::string describe_descriptors() {
  std::string text;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) {
    return "fd-listing-failed\n";
  }
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) {
      continue;
    }
    char target[PATH_MAX + 1] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t got = ::readlink(link.c_str(), target, PATH_MAX);
    text += std::string("fd ") + entry->d_name + " " + (got > 0 ? std::string(target, got) : "?") +
            "\n";
  }
  ::closedir(folder);
  return text;
}

bool record(const std::string& path, int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) {
    text += std::string("arg ") + argv[i] + "\n";
  }
  char cwd[PATH_MAX + 1] = {};
  text += std::string("cwd ") + (::getcwd(cwd, PATH_MAX) != nullptr ? cwd : "?") + "\n";
  text += std::string("session_leader ") + (::getsid(0) == ::getpid() ? "yes" : "no") + "\n";
  text += describe_descriptors();
  const std::string temporary = path + ".writing";
  std::FILE* file = std::fopen(temporary.c_str(), "we");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string record_path = option(argc, argv, "--record=");
  if (!record_path.empty() && !record(record_path, argc, argv)) {
    return 125;
  }
  const std::string sleep = option(argc, argv, "--sleep-ms=");
  if (sleep == "forever") {
    while (true) {
      ::pause();
    }
  }
  if (!sleep.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleep.c_str())));
  }
  const std::string wait_file = option(argc, argv, "--wait-file=");
  struct stat ignored {};
  while (!wait_file.empty() && ::stat(wait_file.c_str(), &ignored) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string code = option(argc, argv, "--exit=");
  return code.empty() ? 0 : std::atoi(code.c_str());
}
