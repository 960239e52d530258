// The cost of one pass of the acknowledgement wait, which the launch repeats every 100 ms for up
// to 20 s: the client process check (liveness, creation time, image and its final path) and the
// inherited-lock check, against a running fake client. Also the cost of a client start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "launch/client_lock.h"
#include "launch/client_process.h"
#include "launch/session_rules.h"
#include "safe_fs/safe_fs.h"
#include "support/fake_game_client/fake_client.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

constexpr std::string_view kActive = "fedcba9876543210fedcba9876543210";

// A game root with the fake client installed, and a started client when asked.
struct RunningClient {
  testing::TempDir root;
  std::filesystem::path executable = client_executable_path(root.path(), kActive);

  RunningClient() { testing::install_fake_client(executable.parent_path()); }

  Result<ClientProcess> start() const {
    Result<platform::File> lock = safe_fs::open_lock_file(root / "client.lock");
    Result<platform::File> program = safe_fs::open_regular_file(executable);
    if (!lock || !program) {
      return fail("bench setup failed");
    }
    return start_client(std::move(*lock), executable, *program, root / "client-ack.json",
                        testing::kFakeChallenge);
  }
};

void BM_CheckClientProcess(benchmark::State& state) {
  const RunningClient fixture;
  const Result<ClientProcess> client = fixture.start();
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(check_client_process(*client));
  }
  testing::kill_process(client->pid);
}
BENCHMARK(BM_CheckClientProcess);

void BM_CheckLockRetained(benchmark::State& state) {
  const RunningClient fixture;
  const Result<ClientProcess> client = fixture.start();
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(check_lock_retained(fixture.root.path()));
  }
  testing::kill_process(client->pid);
}
BENCHMARK(BM_CheckLockRetained);

// Start to checked client: the fork, the exec of the opened file and the first check.
void BM_StartClient(benchmark::State& state) {
  const RunningClient fixture;
  testing::FakeClientControl control;
  control.set_modes("no-ack");
  for (auto _ : state) {
    const Result<ClientProcess> client = fixture.start();
    state.PauseTiming();
    if (!client) {
      state.SkipWithError(client.error().c_str());
      break;
    }
    // The next start needs client.lock free again: wait for this client's end.
    testing::kill_process(client->pid);
    while (platform::process_running(client->process).value_or(false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartClient)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwhistle::launch

BENCHMARK_MAIN();
