// Whole runs built from documents, offline from the example's recorded market data
// (items = blocks of the period):
//  - a year's pace: one pool, ten agents whose conditions are checked every block,
//    two of them trading the pool towards a noisy market price (about one swap a
//    block), the others never firing;
//  - a month of liquidity provision: one agent taking its position out and putting
//    it back every 300 blocks while a trader swaps against the noisy market price
//    every 12 blocks; blocks nobody wants are skipped;
//  - a month of minute steps: the provider re-ranging hourly, the two traders checking
//    the market every minute and every series kept every minute; then the same month
//    with no observation output at all, which is what observing costs beside it;
//  - a day of minute steps, every series kept, with 10 and with 100 agents: the cost
//    per minute should grow with the agents, no faster;
//  - the example document (examples/simulation.yaml) stretched to 100,000 blocks and
//    stepped to its end with its outputs dropped, as Python's `Simulator.run()` does:
//    bench/python compares its own figure with this one.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "document_runs.hpp"
#include "engine/document_simulator.hpp"
#include "engine/example_document.hpp"
#include "simulated_pool_document.hpp"

namespace {

using namespace kvq;

constexpr std::int64_t kStart = engine::testing::kExampleStart;

// `settings`: more of the common section, each with a leading ", ".
std::string document(std::uint64_t blocks, const std::string& agents, const std::string& settings = "") {
  return engine::testing::simulated_pool_document(kStart, blocks, agents, settings);
}

// Sells when the pool pays more than the market, buys when it asks less.
std::string traders(std::uint64_t every) { return engine::testing::noisy_traders(kStart, every); }

std::string watchers(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += fmt::format(R"(  - name: watcher{}
    wallet: {{WETH: 1, USDC: 0}}
    strategy:
      continuous_events:
        - timestamp: {}
          name: watch
          frequency: 1
          actions:
            - action_name: never
              protocol_id: weth_usdc
              condition: 'weth_usdc.dex_spot < 0'
              name: swap
              args: {{amount0_in: 0.001}}
)",
                       i, kStart);
  return out;
}

std::string provider(std::uint64_t every) {
  return fmt::format(R"(  - name: provider
    wallet: {{WETH: 100, USDC: 200000}}
    strategy:
      timed_events:
        - timestamp: {0}
          name: open
          actions:
            - {{action_name: open, protocol_id: weth_usdc, name: mint,
                args: {{price_lower: 1700, price_upper: 2000, amount0: 50, token_id: range}}}}
      continuous_events:
        - timestamp: {1}
          name: recentre
          frequency: {2}
          actions:
            - {{action_name: out, protocol_id: weth_usdc, name: burn,
                args: {{price_lower: 1700, price_upper: 2000, amount_ratio: 1}}}}
            - {{action_name: fees, protocol_id: weth_usdc, name: collect,
                args: {{price_lower: 1700, price_upper: 2000, amount_ratio_0: 1, amount_ratio_1: 1}}}}
            - {{action_name: back, protocol_id: weth_usdc, name: mint,
                args: {{price_lower: 1700, price_upper: 2000, amount0: 50, token_id: range}}}}
)",
                     kStart, kStart + 12 * static_cast<std::int64_t>(every), every);
}

// Runs collecting the metric series; `items`: the blocks or minutes of the period.
void run_document(benchmark::State& bench, const std::string& text, std::uint64_t items) {
  double swaps = 0;
  engine::testing::time_document_runs(
      bench, text, KVQ_EXAMPLE_CACHE, items, [&](engine::Simulator& simulator) -> std::optional<std::string> {
        auto series = simulator.collect_metric_series();
        if (!series) return series.error().alternate();
        // Swaps made, from the pool's volumes (after its 0.3 % fee): sales of 0.5 WETH,
        // purchases with 1000 USDC.
        auto named = engine::series_output(*series, simulator.time, simulator.shared_state.parameters);
        if (!named) return named.error().alternate();
        for (const engine::NamedSeries& metric : *named) {
          if (metric.values.empty()) continue;
          if (metric.name == R"(weth_usdc.total_volume:{token="WETH"})") swaps = metric.values.back() / 0.4985;
          if (metric.name == R"(weth_usdc.total_volume:{token="USDC"})") swaps += metric.values.back() / 997;
        }
        return std::nullopt;
      });
  bench.counters["swaps_per_item"] = swaps / static_cast<double>(items);
}

void BM_YearPaceTenAgentsOneSwapPerBlock(benchmark::State& bench) {
  constexpr std::uint64_t kBlocks = 100'000;
  run_document(bench, document(kBlocks, traders(1) + watchers(8)), kBlocks);
}
BENCHMARK(BM_YearPaceTenAgentsOneSwapPerBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MonthOfLiquidityProvision(benchmark::State& bench) {
  constexpr std::uint64_t kBlocks = 216'000;
  run_document(bench, document(kBlocks, provider(300) + traders(12)), kBlocks);
}
BENCHMARK(BM_MonthOfLiquidityProvision)->Unit(benchmark::kMillisecond)->Iterations(3);

// 12-second blocks: five to a minute, 216,000 to a month of 30 days.
constexpr std::uint64_t kMonthBlocks = 216'000;
constexpr std::uint64_t kMinuteBlocks = 5;
constexpr std::uint64_t kMonthMinutes = kMonthBlocks / kMinuteBlocks;

// Items are the month's minutes.
void BM_MonthOfMinuteStepsAllSeriesKept(benchmark::State& bench) {
  run_document(bench,
               document(kMonthBlocks, provider(60 * kMinuteBlocks) + traders(kMinuteBlocks),
                        fmt::format(", block_step_metrics: {}", kMinuteBlocks)),
               kMonthMinutes);
}
BENCHMARK(BM_MonthOfMinuteStepsAllSeriesKept)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MonthOfMinuteStepsNoOutput(benchmark::State& bench) {
  engine::testing::time_series_runs(
      bench, document(kMonthBlocks, provider(60 * kMinuteBlocks) + traders(kMinuteBlocks), ", block_step_metrics: 0"),
      KVQ_EXAMPLE_CACHE, kMonthMinutes, [](const auto& series) -> std::optional<std::string> {
        if (!series.empty()) return "a run with no observation steps kept series";
        return std::nullopt;
      });
}
BENCHMARK(BM_MonthOfMinuteStepsNoOutput)->Unit(benchmark::kMillisecond)->Iterations(3);

// A day of minute steps with every series kept, the provider and the traders of the
// month joined by idle agents watching the pool every block, to `agents` in all:
// items are the day's minutes, so the figure per item grows with the agents alone.
void BM_DayOfMinuteStepsAllSeriesKeptByAgents(benchmark::State& bench) {
  constexpr std::uint64_t kDayBlocks = 7'200;
  const auto agents = static_cast<int>(bench.range(0));
  run_document(bench,
               document(kDayBlocks, provider(60 * kMinuteBlocks) + traders(kMinuteBlocks) + watchers(agents - 3),
                        fmt::format(", block_step_metrics: {}", kMinuteBlocks)),
               kDayBlocks / kMinuteBlocks);
}
BENCHMARK(BM_DayOfMinuteStepsAllSeriesKeptByAgents)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExampleDocumentRun(benchmark::State& bench) {
  constexpr std::uint64_t kBlocks = 100'000;
  engine::testing::time_document_runs(bench, engine::testing::example_document(KVQ_EXAMPLE_DOCUMENT, kBlocks),
                                      KVQ_EXAMPLE_CACHE, kBlocks,
                                      [](engine::Simulator& simulator) -> std::optional<std::string> {
                                        while (true) {
                                          auto step = simulator.next();
                                          if (!step) return step.error().alternate();
                                          if (!*step) return std::nullopt;
                                        }
                                      });
}
// One run: a minute or more, its spread far below what bench/python compares.
BENCHMARK(BM_ExampleDocumentRun)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
