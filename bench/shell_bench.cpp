// What one request of the window costs: finding, decompressing, typing and (for the page) the
// policy header of each embedded file, since nothing is cached between requests. Reports bytes
// served per second for every file of the page.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/asset_response.h"
#include "shell/shell_config.h"

namespace {

namespace shell = tarnwhistle::shell;

void BM_ServeFile(benchmark::State& state) {
  const shell::WebAssets assets = shell::embedded_web_assets();
  const std::string policy = shell::security_policy();
  const auto& file = assets.files()[static_cast<std::size_t>(state.range(0))];
  const std::string address = std::string(shell::kOrigin) + std::string(file.path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto answer = shell::serve(assets, shell::kOrigin, policy, address);
    bytes += answer.body.size();
    benchmark::DoNotOptimize(answer);
  }
  state.SetLabel(std::string(file.path));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ServeFile)->DenseRange(0, 13);

}  // namespace

BENCHMARK_MAIN();
