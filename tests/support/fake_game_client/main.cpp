// A stand-in for the game client, shipped as Tarnwhistle.exe in test releases. It does what the
// launcher expects of a client: reads its arguments and payload/release.json (from its working
// folder), keeps the inherited client.lock (descriptor 3), and puts client-ack.json in place
// complete from the moment its name exists (written as client-ack.json.tmp, then renamed).
//
// Tests make it misbehave through the environment, which the launcher passes on:
//   TW_FAKE_CLIENT_MODE         comma-separated faults: wrong-challenge, wrong-pid, old-protocol,
//                               no-ack, empty-ack, oversized-ack, partial-ack (written in place
//                               in two halves with its lifetime between), exit-after-ack,
//                               close-lock (after acknowledging), close-lock-at-start,
//                               main-thread-exit
//                               (after acknowledging and any close-lock, the main thread ends
//                               and a second thread keeps the process for its lifetime: the
//                               state of a process half-way through its exit, image gone,
//                               handle not yet signalled)
//   TW_FAKE_CLIENT_ACK_DELAY_MS pause before acknowledging (a late acknowledgement)
//   TW_FAKE_CLIENT_HOLD_FILE    a file whose appearance it awaits (within its lifetime) after
//                               acknowledging, before exit-after-ack, close-lock and
//                               main-thread-exit
//   TW_FAKE_CLIENT_LIFETIME_MS  how long it runs after acknowledging (default 60000), so a
//                               forgotten client never outlives a test run by much
//   TW_FAKE_CLIENT_REPORT       a file it writes at start (by rename, so complete when seen):
//                               one line per argument ("arg=..."), "cwd=...", "pid=..." and one
//                               "fd=N" per open descriptor
// Exit codes: 0 after its lifetime or exit-after-ack, 2 for bad arguments or release.json, 3
// without an inherited descriptor 3, 4 when a file cannot be written.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::set<std::string> modes() {
  std::set<std::string> result;
  std::stringstream list(environment("TW_FAKE_CLIENT_MODE"));
  std::string mode;
  while (std::getline(list, mode, ',')) {
    if (!mode.empty()) {
      result.insert(mode);
    }
  }
  return result;
}

long milliseconds(const char* name, long fallback) {
  const std::string text = environment(name);
  return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10);
}

void pause_ms(long ms) {
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

[[noreturn]] void quit(int code, const std::string& message) {
  std::fprintf(stderr, "fake game client: %s\n", message.c_str());
  std::exit(code);
}

// Writes `path` through `path.tmp` and a rename, so a reader never sees it incomplete.
void write_by_rename(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
      quit(4, "cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    quit(4, "cannot rename " + temporary);
  }
}

// The text value of `key` in a flat JSON object of identity texts (no escapes in them).
std::optional<std::string> json_text(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t colon = json.find(':', at);
  const std::size_t open = json.find('"', colon);
  const std::size_t close = json.find('"', open + 1);
  if (colon == std::string::npos || open == std::string::npos || close == std::string::npos) {
    return std::nullopt;
  }
  return json.substr(open + 1, close - open - 1);
}

std::string value_after(std::string_view argument, std::string_view prefix) {
  if (argument.substr(0, prefix.size()) != prefix) {
    quit(2, "unexpected argument " + std::string(argument));
  }
  return std::string(argument.substr(prefix.size()));
}

void write_report(const std::string& path, int argc, char** argv) {
  std::string report;
  for (int i = 0; i < argc; ++i) {
    report += "arg=" + std::string(argv[i]) + "\n";
  }
  char cwd[4096];
  report += "cwd=" + std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
  report += "pid=" + std::to_string(getpid()) + "\n";
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) {
    quit(4, "cannot list descriptors");
  }
  std::vector<int> descriptors;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(folder)) {
      descriptors.push_back(std::atoi(entry->d_name));
    }
  }
  closedir(folder);
  for (const int fd : descriptors) {
    report += "fd=" + std::to_string(fd) + "\n";
  }
  write_by_rename(path, report);
}

}  // namespace

int main(int argc, char** argv) {
  const std::set<std::string> faults = modes();
  const auto has = [&](const char* fault) { return faults.count(fault) != 0; };
  if (fcntl(3, F_GETFD) == -1) {
    quit(3, "no inherited descriptor 3");
  }
  if (const std::string report = environment("TW_FAKE_CLIENT_REPORT"); !report.empty()) {
    write_report(report, argc, argv);
  }
  if (argc != 4 || std::string_view(argv[1]) != "--") {
    quit(2, "expected: <exe> -- --launcher-session=<path> --launcher-challenge=<challenge>");
  }
  const std::string ack_path = value_after(argv[2], "--launcher-session=");
  std::string challenge = value_after(argv[3], "--launcher-challenge=");

  std::ifstream release_file("release.json", std::ios::binary);
  const std::string release((std::istreambuf_iterator<char>(release_file)),
                            std::istreambuf_iterator<char>());
  const auto release_id = json_text(release, "release_id");
  const auto build_id = json_text(release, "build_id");
  const auto compatibility_id = json_text(release, "compatibility_id");
  if (!release_id || !build_id || !compatibility_id) {
    quit(2, "release.json unreadable in the working folder");
  }

  if (has("close-lock-at-start")) {
    close(3);
  }
  pause_ms(milliseconds("TW_FAKE_CLIENT_ACK_DELAY_MS", 0));
  if (has("wrong-challenge")) {
    challenge.back() = challenge.back() == '0' ? '1' : '0';
  }
  const long pid = getpid() + (has("wrong-pid") ? 1 : 0);
  std::string ack = "{\"protocol\":" + std::string(has("old-protocol") ? "1" : "2") +
                    ",\"challenge\":\"" + challenge + "\",\"pid\":" + std::to_string(pid) +
                    ",\"release_id\":\"" + *release_id + "\",\"build_id\":\"" + *build_id +
                    "\",\"compatibility_id\":\"" + *compatibility_id + "\"}";
  if (has("oversized-ack")) {
    ack.append(5000, ' ');  // still one valid record, but past the 4096-byte limit
  }
  if (has("empty-ack")) {
    ack.clear();
  }
  if (has("partial-ack")) {
    std::ofstream out(ack_path, std::ios::binary | std::ios::trunc);
    out << ack.substr(0, ack.size() / 2) << std::flush;
    // However slow the machine, whoever reads the file while the test runs reads it unfinished.
    pause_ms(milliseconds("TW_FAKE_CLIENT_LIFETIME_MS", 60000));
    out << ack.substr(ack.size() / 2) << std::flush;
  } else if (!has("no-ack")) {
    write_by_rename(ack_path, ack);
  }
  const long lifetime = milliseconds("TW_FAKE_CLIENT_LIFETIME_MS", 60000);
  if (const std::string hold = environment("TW_FAKE_CLIENT_HOLD_FILE"); !hold.empty()) {
    for (long waited = 0; waited < lifetime && access(hold.c_str(), F_OK) != 0; waited += 5) {
      pause_ms(5);
    }
  }
  if (has("exit-after-ack")) {
    return 0;
  }
  if (has("close-lock")) {
    close(3);
  }
  if (has("main-thread-exit")) {
    std::thread([lifetime] {
      pause_ms(lifetime);
      std::exit(0);
    }).detach();
    pthread_exit(nullptr);
  }
  pause_ms(lifetime);
  return 0;
}
