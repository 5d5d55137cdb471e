// A back-test of a month of minutes: the USDC/WETH pool's history over 216,000 blocks
// with one recorded call a minute (43,200: a mint by an account without a wallet at the
// start, then swaps both ways around the starting price), from a synthetic cache the
// benchmark records first, and one agent providing liquidity beside them over the range
// every swap moves in. Built from its document as the product builds one; timed: the
// run. Once with every series kept every minute, once with none (lean). Items: the
// month's minutes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/serial/io.hpp"

#include "document_runs.hpp"
#include "engine/document_simulator.hpp"
#include "engine/recorded_backtest.hpp"

// Named: the benchmarks of this program are compiled together.
namespace backtest_month {

using namespace kvq;
using market_data::testing::addr;

constexpr std::uint64_t kStart = 17'000'000;
constexpr std::uint64_t kMinuteBlocks = 5;
constexpr std::uint64_t kMinutes = 43'200;
constexpr std::uint64_t kStop = kStart + kMinutes * kMinuteBlocks - 1;
constexpr std::uint64_t kWindow = engine::TessarulHistoricalGenerator::kChunkSize;
constexpr std::string_view kPool = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";
// 2023-04-01T00:00:00Z, the first block's time.
constexpr std::int64_t kStartSeconds = 1'680'307'200;
constexpr std::string_view kRecipient = "0xabababababababababababababababababababab";

// The recorded cache, in a folder removed when the program ends: the pool at tick 0
// with one position over nearly the whole range, the tokens' details, then the month's
// calls.
class SyntheticHistory {
 public:
  SyntheticHistory()
      : dir_(std::filesystem::temp_directory_path() / ("kvq_backtest_month_bench_" + std::to_string(::getpid()))),
        start_{market_data::Asset{addr(kPool)},
               kStart,
               kStop,
               sim::UtcTime(std::chrono::seconds(kStartSeconds)),
               // 10^20 in liquidity units.
               {engine::testing::position(-887'270, 887'270, "100000000")}} {
    std::filesystem::create_directories(dir_);
    market_data::CacheLoggerSettings settings;
    settings.cache_dir = dir_.string();
    const engine::testing::CacheRecorder cache(settings);
    if (!start_.record(cache)) std::abort();
    for (std::uint64_t first = kStart; first <= kStop; first += kWindow)
      record_calls(cache, first, std::min(first + kWindow, kStop + 1));
    // The agent's tokens: their details as the example's history recorded them.
    for (const auto& entry : std::filesystem::directory_iterator(KVQ_EXAMPLE_BACKTEST_CACHE))
      if (entry.path().filename().string().starts_with("token_info-"))
        std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename());
  }
  ~SyntheticHistory() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SyntheticHistory(const SyntheticHistory&) = delete;
  SyntheticHistory& operator=(const SyntheticHistory&) = delete;

  std::string cache_dir() const { return dir_.string(); }

 private:
  // The calls of the minutes starting in the blocks [first, end): the month's first is
  // the mint, then sales of token0 and of token1 in turn, each moving the price a few
  // ticks.
  void record_calls(const engine::testing::CacheRecorder& cache, std::uint64_t first, std::uint64_t end) const {
    const auto data = [](const std::string& json) { return *serial::from_json<serial::Value>(json); };
    const std::string recipient = R"({"recipient": ")" + std::string(kRecipient) + R"(", )";
    const serial::Value mint =
        data(recipient + R"("amount": "1000000000000000000", "tickLower": -600, "tickUpper": 600})");
    const serial::Value sells[] = {
        data(recipient + R"("amountSpecified": "30000000000000000", "zeroForOne": true, )"
                         R"("sqrtPriceLimitX96": "4295128740"})"),
        data(recipient + R"("amountSpecified": "30000000000000000", "zeroForOne": false, )"
                         R"("sqrtPriceLimitX96": "1461446703485210103287273052203988822378723970341"})"),
    };
    market_data::PoolCalls rows;
    for (std::uint64_t b = first; b < end; ++b) {
      const std::uint64_t offset = b - kStart;
      if (offset % kMinuteBlocks != 0) continue;
      const std::uint64_t minute = offset / kMinuteBlocks;
      const bool is_mint = minute == 0;
      rows.push_back({start_.block_time(b), b, 0, is_mint ? "mint" : "swap", addr(kRecipient),
                      is_mint ? mint : sells[minute % 2]});
    }
    if (!cache.record_pool_calls(market_data::Asset{addr(kPool)}, first, end - 1, std::move(rows))) std::abort();
  }

  std::filesystem::path dir_;
  engine::testing::BacktestStart start_;
};

const SyntheticHistory& history() {
  static const SyntheticHistory recorded;
  return recorded;
}

// `every`: the blocks between observations, 0 for none.
std::string document(std::uint64_t every) {
  return fmt::format(R"(version: 1.0.0
common: {{block_number_start: {}, block_number_end: {}, numeraire: USDC, block_step_metrics: {},
          mandatory_tokens: [WETH, USDC]}}
backtest_environment:
  token_addresses: {{USDC: "{}", WETH: "{}"}}
  protocols_to_replay:
    uniswap_v3:
      pools:
        - {{pool_name: usdc_weth, address: "{}"}}
agents:
  - name: lena
    wallet: {{WETH: 50, USDC: 100000}}
    strategy:
      timed_events:
        - timestamp: {}
          name: open_position
          actions:
            - {{action_name: provide_liquidity, protocol_id: usdc_weth, name: mint,
                args: {{tick_lower: -300, tick_upper: 300, amount0: 80000, token_id: lena_range}}}}
spot:
  spot_list:
    - {{name: WETH/USDC, custom: {{timestamps: [0], path: [1800]}}}}
)",
                     kStart, kStop, every, market_data::testing::kUsdcHex, market_data::testing::kWethHex, kPool,
                     kStartSeconds);
}

// Times the runs of the document observed every `every` blocks; `check`: what is
// wrong with the series collected, or nothing.
template <class Check>
void time_runs(benchmark::State& bench, std::uint64_t every, Check check) {
  engine::testing::time_series_runs(bench, document(every), history().cache_dir(), kMinutes, check);
}

void BM_BacktestMonthAllSeriesKept(benchmark::State& bench) {
  time_runs(bench, kMinuteBlocks, [](const auto& series) -> std::optional<std::string> {
    if (series.empty()) return "no series kept";
    return std::nullopt;
  });
}
BENCHMARK(BM_BacktestMonthAllSeriesKept)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BacktestMonthLean(benchmark::State& bench) {
  time_runs(bench, 0, [](const auto& series) -> std::optional<std::string> {
    if (!series.empty()) return "a run with no observation steps kept series";
    return std::nullopt;
  });
}
BENCHMARK(BM_BacktestMonthLean)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace backtest_month
