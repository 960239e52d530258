// A stand-in for a launcher that an update relaunches, for the relaunch tests. It is started
// with the relaunch's own command line only, so what it does comes from "relaunch-plan.txt" in
// its working folder (its own folder), one "key value" line each:
//   record <file>     writes its arguments, one a line, the file appearing whole
//   bootstrap <dir>   writes ack-<token>.json there, the token taken from its
//                     --launcher-update-token= argument (or the key "token")
//   format, version, sha256, bundle, token, pid, start
//                     the acknowledgement's values; pid and start default to its own identity
//   raw <text>        the acknowledgement file holds this text instead
//   ack-when <file>   acknowledges only once <file> exists (the test says when)
//   exit-when <file>  ends once <file> exists (the test says when)
//   seen <bootstrap>  first of all, copies the session and the transaction it finds there to
//                     "seen-session.json" and "seen-transaction.json" beside the plan
//   otherwise it stays until it is killed
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/environment.h"
#include "update_core/records.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_identity.h"

namespace {

using Plan = std::map<std::string, std::string>;

Plan read_plan() {
  Plan plan;
  std::ifstream in("relaunch-plan.txt");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    plan[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return plan;
}

bool write_whole(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".writing";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    if (!out.flush()) {
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

bool acknowledge(const Plan& plan, int argc, char** argv) {
  using namespace tarnwhistle;
  const std::string prefix = "--launcher-update-token=";
  std::string token = plan.contains("token") ? plan.at("token") : "";
  for (int i = 1; i < argc && !plan.contains("token"); ++i) {
    if (std::string(argv[i]).starts_with(prefix)) {
      token = argv[i] + prefix.size();
    }
  }
  const std::filesystem::path path =
      std::filesystem::path(plan.at("bootstrap")) / ("ack-" + token + ".json");
  if (plan.contains("raw")) {
    return write_whole(path, plan.at("raw"));
  }
  const auto executable = platform::current_executable_path();
  if (!executable) {
    return false;
  }
  const auto self = update_windows::current_process_identity(*executable);
  if (!self) {
    return false;
  }
  const auto value = [&plan](const char* key, std::string fallback) {
    return plan.contains(key) ? plan.at(key) : fallback;
  };
  const update::Ack ack{std::stoull(value("format", "1")),
                        token,
                        value("version", ""),
                        value("sha256", ""),
                        static_cast<std::uint32_t>(
                            std::stoul(value("pid", std::to_string(self->pid)))),
                        value("start", self->start),
                        value("bundle", "")};
  return update_core::write_json_atomic(path, ack).has_value();
}

// Waits until the test creates `path`.
void wait_for(const std::string& path) {
  struct stat ignored {};
  while (::stat(path.c_str(), &ignored) != 0) {
    ::usleep(2000);
  }
}

}  // namespace

// What the relaunch had recorded by the time this launcher ran its first instruction of its own.
void copy_what_is_seen(const std::filesystem::path& bootstrap) {
  for (const char* name : {"session", "transaction"}) {
    const std::filesystem::path from =
        bootstrap / (std::string(name) == "session" ? "launcher-session.json" : "transaction.json");
    std::ifstream in(from, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)write_whole(std::string("seen-") + name + ".json", text);
  }
}

int main(int argc, char** argv) {
  const Plan plan = read_plan();
  if (plan.contains("seen")) {
    copy_what_is_seen(plan.at("seen"));
  }
  if (plan.contains("record")) {
    std::string text;
    for (int i = 0; i < argc; ++i) {
      text += std::string(argv[i]) + "\n";
    }
    if (!write_whole(plan.at("record"), text)) {
      return 3;
    }
  }
  if (plan.contains("ack-when")) {
    wait_for(plan.at("ack-when"));
  }
  if (plan.contains("bootstrap") && !acknowledge(plan, argc, argv)) {
    return 4;
  }
  if (plan.contains("exit-when")) {
    wait_for(plan.at("exit-when"));
    return 0;
  }
  while (true) {
    ::pause();
  }
}
