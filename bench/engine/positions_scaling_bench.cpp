// How a run's cost grows with the positions of one liquidity provider: a day of minute
// steps, offline from the example's recorded market data, with no series kept, while
// two traders swap against a noisy market price every minute. The provider opens its
// positions in the first block, every range holding the price the traders move it in,
// so every swap touches them all. Items: the day's minutes; the argument: positions.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>

#include "document_runs.hpp"
#include "engine/example_document.hpp"
#include "simulated_pool_document.hpp"

// Named: the benchmarks of this program are compiled together.
namespace positions_scaling {

using namespace kvq;

constexpr std::int64_t kStart = engine::testing::kExampleStart;
constexpr std::int64_t kMinuteBlocks = 5;
constexpr std::int64_t kMinutes = 1'440;

// `count` mints over distinct ranges around the price: the lower bound 1 % apart among
// 32, the upper bound likewise, wider than the pool's tick spacing.
std::string mints(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += fmt::format(R"(
            - {{action_name: open{0}, protocol_id: weth_usdc, name: mint,
                args: {{price_lower: {1}, price_upper: {2}, amount0: 0.01}}}})",
                       i, 1700 * std::pow(0.99, i / 32), 2000 * std::pow(1.01, i % 32));
  return out;
}

std::string document(int positions) {
  const std::string provider = fmt::format(R"(  - name: provider
    wallet: {{WETH: 1000, USDC: 10000000}}
    strategy:
      timed_events:
        - timestamp: {}
          name: open
          actions:{}
)",
                                           kStart, mints(positions));
  return engine::testing::simulated_pool_document(kStart, kMinuteBlocks * kMinutes,
                                                  provider + engine::testing::noisy_traders(kStart, kMinuteBlocks),
                                                  ", block_step_metrics: 0");
}

void BM_DayOfMinuteStepsPositionsOfOneProvider(benchmark::State& bench) {
  engine::testing::time_series_runs(bench, document(static_cast<int>(bench.range(0))), KVQ_EXAMPLE_CACHE, kMinutes,
                                    [](const auto&) { return std::optional<std::string>(); });
}
BENCHMARK(BM_DayOfMinuteStepsPositionsOfOneProvider)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace positions_scaling
