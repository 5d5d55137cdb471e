// A month of a real pool's history replayed: 216,000 blocks with one recorded call
// each (mints, swaps both ways and burns, in turn, by accounts without a wallet),
// from a synthetic cache the benchmark records first, through a back-test built from
// its document as the product builds one. Time: the run (clock, pool state, every
// window, every call). Counters: blocks and calls a second, and the time that reading
// the month's windows from the cache takes as a share of the run (the run reads them
// on a worker while it executes the calls before them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/simulator_from_document.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/engine/replay/historical_loader.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/serial/io.hpp"

#include "engine/recorded_backtest.hpp"

// Named: the benchmarks of this program are compiled together.
namespace replay_month {

using namespace kvq;

constexpr std::uint64_t kStart = 17'000'000;
constexpr std::uint64_t kBlocks = 216'000;
constexpr std::uint64_t kStop = kStart + kBlocks - 1;
constexpr std::uint64_t kWindow = engine::TessarulHistoricalGenerator::kChunkSize;
constexpr std::string_view kPool = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";
const std::string kRecipient = "0xabababababababababababababababababababab";

using market_data::testing::addr;
sim::UtcTime block_time(std::uint64_t block) {
  return *sim::parse_rfc3339("2023-04-01T00:00:00Z") + std::chrono::seconds(12 * (block - kStart));
}

// The recorded cache, in a folder removed when the program ends: the pool at tick 0
// with one position over nearly the whole range, then the month's calls.
class SyntheticHistory {
 public:
  SyntheticHistory()
      : dir_(std::filesystem::temp_directory_path() / ("kvq_replay_bench_" + std::to_string(::getpid()))),
        cache_(settings(dir_)) {
    const engine::testing::BacktestStart pool_at_the_start{market_data::Asset{addr(kPool)},
                                                           kStart,
                                                           kStop,
                                                           block_time(kStart),
                                                           // 10^20 in liquidity units.
                                                           {engine::testing::position(-887'270, 887'270, "100000000")}};
    if (!pool_at_the_start.record(cache_)) std::abort();
    for (std::uint64_t first = kStart; first <= kStop; first += kWindow)
      record_calls(first, std::min(first + kWindow, kStop + 1));
    // The back-test reads the process's market data: this cache, never a service.
    std::ofstream(dir_ / "tessarul.toml") << "[proxy]\nurl = \"https://127.0.0.1:1/graphql\"\n";
    ::setenv("TESSARUL_CONFIG", (dir_ / "tessarul.toml").c_str(), 1);
    ::setenv("TESSARUL_CACHE_DIR", (dir_ / "cache").c_str(), 1);
    ::setenv("TESSARUL_CACHE_ACTION", "Read", 1);
  }
  ~SyntheticHistory() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SyntheticHistory(const SyntheticHistory&) = delete;
  SyntheticHistory& operator=(const SyntheticHistory&) = delete;

 private:
  static market_data::CacheLoggerSettings settings(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "cache");
    market_data::CacheLoggerSettings s;
    s.cache_dir = (dir / "cache").string();
    return s;
  }

  // The calls of the blocks [first, end), one a block.
  void record_calls(std::uint64_t first, std::uint64_t end) {
    const auto data = [](std::string_view json) { return *serial::from_json<serial::Value>(json); };
    const serial::Value calls[] = {
        data(R"({"recipient": ")" + kRecipient +
             R"(", "amount": "1000000000000000", "tickLower": -600, "tickUpper": 600})"),
        data(R"({"recipient": ")" + kRecipient +
             R"(", "amountSpecified": "1000000", "zeroForOne": true, "sqrtPriceLimitX96": "4295128740"})"),
        data(R"({"recipient": ")" + kRecipient +
             R"(", "amountSpecified": "1000000", "zeroForOne": false, )"
             R"("sqrtPriceLimitX96": "1461446703485210103287273052203988822378723970341"})"),
        data(R"({"amount": "1000000000000000", "tickLower": -600, "tickUpper": 600})"),
    };
    const char* names[] = {"mint", "swap", "swap", "burn"};
    market_data::PoolCalls rows;
    rows.reserve(end - first);
    for (std::uint64_t b = first; b < end; ++b)
      rows.push_back({block_time(b), b, 0, names[b % 4], addr(kRecipient), calls[b % 4]});
    if (!cache_.record_pool_calls(market_data::Asset{addr(kPool)}, first, end - 1, std::move(rows))) std::abort();
  }

  std::filesystem::path dir_;
  engine::testing::CacheRecorder cache_;
};

sim::Result<engine::Simulator> backtest() {
  const std::string document = R"({"version": "1.0.0",
      "common": {"block_number_start": 17000000, "block_number_end": 17215999, "numeraire": "USDC"},
      "backtest_environment": {"protocols_to_replay": {"uniswap_v3": {"pools": [
          {"pool_name": "weth_usdc", "address": "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}]}}},
      "spot": {"spot_list": [{"name": "WETH/USDC", "custom": {"timestamps": [0], "path": [1800]}}]}})";
  auto config = config::ConfigFile::from_json(document);
  if (!config) return std::unexpected(sim::ErrorReport::msg(config.error().text()));
  auto simulator =
      engine::build_simulator(config->config, {.factories = {std::make_shared<engine::UniswapV3Factory>()}});
  if (!simulator) return std::unexpected(std::move(simulator.error().report));
  return std::move(*simulator);
}

// The month's windows read from the cache into queued requests, as the run's worker
// reads them; the number of calls.
std::size_t read_windows() {
  market_data::BuildLookups lookups;
  const auto loader =
      engine::build_historical_loader(lookups, *market_data::simulator_runtime(),
                                      core::IdentifierOrAddr(*core::Identifier::create("weth_usdc")), addr(kPool));
  std::size_t calls = 0;
  for (std::uint64_t first = kStart; first <= kStop; first += kWindow) {
    auto entries = loader->fetch(first, std::min(first + kWindow, kStop + 1));
    if (!entries) std::abort();
    calls += entries->size();
  }
  return calls;
}

void BM_ReplayMonth(benchmark::State& state) {
  static const SyntheticHistory history;
  using Clock = std::chrono::steady_clock;
  double read_seconds = 0;
  double run_seconds = 0;
  std::size_t calls = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    calls = read_windows();
    const auto t1 = Clock::now();
    auto simulator = backtest();
    if (!simulator) {
      state.SkipWithError(simulator.error().alternate().c_str());
      return;
    }
    for (;;) {
      auto step = simulator->next();
      if (!step) {
        state.SkipWithError(step.error().alternate().c_str());
        return;
      }
      if (!*step) break;
    }
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(simulator->current_block);
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    read_seconds += std::chrono::duration<double>(t1 - t0).count();
    run_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["blocks_per_s"] = static_cast<double>(kBlocks) * iterations / run_seconds;
  state.counters["calls_per_s"] = static_cast<double>(calls) * iterations / run_seconds;
  state.counters["window_read_share"] = read_seconds / run_seconds;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlocks));
}
}  // namespace replay_month

BENCHMARK(replay_month::BM_ReplayMonth)->UseManualTime()->Unit(benchmark::kMillisecond);
