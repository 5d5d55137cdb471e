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
#include "noisy_traders.hpp"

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
  return fmt::format(R"(version: 1.0.0
common: {{timestamp_start: {0}, timestamp_end: {1}, numeraire: USDC, mandatory_tokens: [WETH, USDC],
          block_step_metrics: 0}}
simulation_environment:
  seed: 7
  tokens_info: {{WETH: {{decimals: 18}}, USDC: {{decimals: 6}}}}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - {{pool_name: weth_usdc, symbol_token0: WETH, symbol_token1: USDC, fee_tier: 0.003,
                initial_balance: {{amount: 1000, unit: token0}}}}
agents:
  - name: provider
    wallet: {{WETH: 1000, USDC: 10000000}}
    strategy:
      timed_events:
        - timestamp: {0}
          name: open
          actions:{2}
{3}spot:
  spot_list:
    - {{name: WETH/USDC, gbm: {{s0: 1850, mu: 0, vol: 0.6}}}}
)",
                     kStart, kStart + 12 * kMinuteBlocks * kMinutes, mints(positions),
                     engine::testing::noisy_traders(kStart, kMinuteBlocks));
}

void BM_DayOfMinuteStepsPositionsOfOneProvider(benchmark::State& bench) {
  engine::testing::time_series_runs(bench, document(static_cast<int>(bench.range(0))), KVQ_EXAMPLE_CACHE, kMinutes,
                                    [](const auto&) { return std::optional<std::string>(); });
}
BENCHMARK(BM_DayOfMinuteStepsPositionsOfOneProvider)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace positions_scaling
