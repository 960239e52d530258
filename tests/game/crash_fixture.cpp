/*
 * Implements the crash fixture's helpers. run_child writes the signing key to a scratch file and
 * passes the key file, the server's CA file and its address to the crash child as arguments.
 * publish_fake_client_release builds release 5 from the fake game client's files.
 * run_once_client_gone reruns an operation while a killed client's lock still refuses it.
 */
#include "crash_fixture.h"

#include <chrono>
#include <thread>

#include "support/fake_game_client/fake_client.h"
#include "support/temp_dir.h"

namespace tarnwhistle::testing {

std::string CrashChildTest::child_log() const {
  const std::filesystem::path log = root().string() + ".child.log";
  return std::filesystem::exists(log) ? read_file(log) : std::string();
}

ProcessOutcome CrashChildTest::run_child(std::string_view point, int occurrence,
                                         game::GameOperation kind,
                                         const std::map<std::string, std::string>& env) {
  const std::filesystem::path key_file = scratch_ / "key.pem";
  write_file(key_file, key().private_key_pem());
  std::vector<std::string> args{root().string(),     server_.ca_file().string(),
                                server_.connect_to(), key_file.string(),
                                std::string(point),   std::to_string(occurrence)};
  // A launch_wait child gets no operation word, because the child treats that point as a launch by
  // itself. Any other kind, kInstall included, appends nothing, so the child runs an install.
  if (kind == game::GameOperation::kLaunch && point != "launch_wait") {
    args.emplace_back("launch");
  } else if (kind == game::GameOperation::kRepair) {
    args.emplace_back("repair");
  }
  return run_process(TW_CRASH_CHILD, args, env);
}

void CrashChildTest::publish_fake_client_release() {
  const std::filesystem::path fake = scratch_ / "fake-payload";
  install_fake_client(fake, FakeRelease{"release-5", "build-5", "compat-1"});
  ReleasePlan plan = release_plan(5, "release-5", "build-5", "1.5.0");
  plan.files = {{"Tarnwhistle.exe", read_file(fake / "Tarnwhistle.exe")},
                {"release.json", read_file(fake / "release.json")}};
  publish(plan);
}

RunResult CrashChildTest::run_once_client_gone(game::GameOperation kind) {
  RunResult result = run(kind);
  const auto lock_held = [](const RunResult& run) {
    return !run.result && run.progress.stage == "locking" &&
           run.result.error().starts_with("Filesystem refused: ");
  };
  // Retries at most 200 times, 10 ms apart, which is about two seconds. It retries only while the
  // failure is the locking stage's filesystem refusal. A success or any other failure returns at
  // once.
  for (int attempt = 0; lock_held(result) && attempt < 200; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result = run(kind);
  }
  return result;
}

}  // namespace tarnwhistle::testing
