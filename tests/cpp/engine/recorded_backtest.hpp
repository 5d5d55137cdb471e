#pragma once
// A back-test's market data written into a cache before the run: the answers a
// back-test of one USDC/WETH pool asks for before its first replayed call. Shared by
// the back-test suites and benchmarks, so it uses no test framework.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/market_data/cache/cache_result.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "market_data/text_values.hpp"

namespace kvq::engine::testing {

// Writes answers into the cache of `settings`, as a recording run would.
class CacheRecorder {
 public:
  explicit CacheRecorder(market_data::CacheLoggerSettings settings) : settings_(std::move(settings)) {
    settings_.cache_action = market_data::CacheAction::Write;
    settings_.log_file.reset();
  }

  // Whether `value` was written as the answer of the call `name(args)`.
  template <class T>
  bool record(std::string_view name, const market_data::cached::Args& args, T value) const {
    return args && market_data::cache_result<T>(settings_, name, *args, [&] {
                     return std::expected<T, ErrorChain>(std::move(value));
                   }).has_value();
  }

  // Whether `rows` were written as the replayed calls of `pool` in the blocks
  // [first, last].
  bool record_pool_calls(const market_data::Asset& pool, std::uint64_t first, std::uint64_t last,
                         market_data::cached::UniswapV3PoolCallsResult rows) const {
    return record<market_data::cached::UniswapV3PoolCallsResult>(
        market_data::cached::kUniswapV3PoolCalls,
        market_data::cached::uniswap_v3_pool_calls(pool, market_data::BlockNumberOrTimestamp{first},
                                                   market_data::BlockNumberOrTimestamp{last}, std::nullopt,
                                                   std::nullopt),
        std::move(rows));
  }

 private:
  market_data::CacheLoggerSettings settings_;
};

// The USDC/WETH 0.05 % pool: decimals 6 and 18, tick spacing 10.
inline market_data::UniswapV3PoolInfo usdc_weth_pool_info() {
  market_data::UniswapV3PoolInfo info;
  info.token0 = market_data::testing::addr(market_data::testing::kUsdcHex);
  info.token1 = market_data::testing::addr(market_data::testing::kWethHex);
  info.token0_symbol = "USDC";
  info.token1_symbol = "WETH";
  info.token0_decimals = 6;
  info.token1_decimals = 18;
  info.created_at_timestamp = market_data::testing::at("2021-12-29T12:00:00Z");
  info.created_at_block = 12376729;
  info.fee_tier = market_data::testing::dec("0.05");
  info.tick_spacing = 10;
  return info;
}

inline market_data::UniswapV3PoolTokenidsRowData position(std::int32_t lower, std::int32_t upper,
                                                          std::string_view amount) {
  market_data::UniswapV3PoolTokenidsRowData p;
  p.tick_lower = lower;
  p.tick_upper = upper;
  p.lp_amount = market_data::testing::dec(amount);
  return p;
}

// A back-test of `pool` over the blocks [start, stop], 12 seconds apart from
// `start_time`: the clock's blocks, the pool's information, the block before the start,
// the pool's price there (tick 0) and its open `positions`.
struct BacktestStart {
  market_data::Asset pool;
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  sim::UtcTime start_time;
  std::vector<market_data::UniswapV3PoolTokenidsRowData> positions;

  sim::UtcTime block_time(std::uint64_t block) const {
    return start_time +
           std::chrono::seconds(12 * (static_cast<std::int64_t>(block) - static_cast<std::int64_t>(start)));
  }

  bool record(const CacheRecorder& cache) const {
    const auto interval = [](std::uint64_t first, std::uint64_t last) {
      return market_data::cached::blocks_from_interval(
          market_data::Blockchain::Ethereum, market_data::BlockNumberOrTimestamp{first},
          market_data::BlockNumberOrTimestamp{last}, std::nullopt, std::nullopt);
    };
    const auto blocks = [&](std::uint64_t first, std::uint64_t last) {
      std::vector<market_data::BlockInfo> out;
      out.reserve(last - first + 1);
      for (std::uint64_t b = first; b <= last; ++b) out.push_back({b, block_time(b)});
      return out;
    };
    const std::uint64_t before = start - 1;
    return cache.record<market_data::cached::UniswapV3PoolInfoResult>(market_data::cached::kUniswapV3PoolInfo,
                                                                      market_data::cached::uniswap_v3_pool_info(pool),
                                                                      usdc_weth_pool_info()) &&
           cache.record<market_data::cached::BlocksFromIntervalResult>(market_data::cached::kBlocksFromInterval,
                                                                       interval(before, stop), blocks(before, stop)) &&
           cache.record<market_data::cached::BlocksFromIntervalResult>(
               market_data::cached::kBlocksFromInterval, interval(before, before), blocks(before, before)) &&
           cache.record<market_data::cached::UniswapV3PoolSlot0DataResult>(
               market_data::cached::kUniswapV3PoolSlot0Data,
               market_data::cached::uniswap_v3_pool_slot0_data(pool, market_data::BlockNumberOrTimestamp{before}),
               market_data::UniswapV3PoolSlot0Data{
                   block_time(before), before, 0,
                   *market_data::BigUint::parse_decimal("79228162514264337593543950336")}) &&
           cache.record<market_data::cached::UniswapV3PoolLiquidityPositionsResult>(
               market_data::cached::kUniswapV3PoolLiquidityPositions,
               market_data::cached::uniswap_v3_pool_liquidity_positions(
                   pool, market_data::BlockNumberOrTimestamp{block_time(before)}),
               positions);
  }
};

}  // namespace kvq::engine::testing
