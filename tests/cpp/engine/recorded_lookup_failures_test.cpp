// Lookups over recorded market data whose answers lack what the lookup needs: each
// row records the answers, reads them back with nothing listening and checks the
// whole error text.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/recorded_backtest.hpp"
#include "kvq/market_data/engine_access/pool_lookup.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/spot/historical_fetcher.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::engine {
namespace {

namespace md = market_data;
using md::testing::addr;
using md::testing::kUsdcHex;
using md::testing::kWethHex;
using testing::CacheRecorder;

// Lower case matters here: the expected error texts embed this string and are compared whole.
constexpr std::string_view kRecordedPoolHex = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

// A success turns into the text "no error", so a lookup that unexpectedly works shows up as a
// plain mismatch, and error() is not called on a result that holds none.
template <class T>
std::string error_text(const std::expected<T, sim::SimulatorError>& r) {
  return r ? "no error" : r.error().to_string();
}

// The token-pair query's answer for USDC/WETH: the one pool.
bool record_pair_pool(const CacheRecorder& cache) {
  md::UniswapV3TokenPairPoolsRowData row;
  row.pool_address = addr(kRecordedPoolHex);
  row.token0_address = addr(kUsdcHex);
  row.token0_symbol = "USDC";
  row.token1_address = addr(kWethHex);
  row.token1_symbol = "WETH";
  row.total_value_locked_usd = 1e6;
  // The arguments are part of what the answer is stored under, so they have to be the ones the
  // lookup asks with: USDC first, WETH as the other token. The answer is a list of one row, which
  // leaves the lookup a single pool to choose.
  return cache.record<md::cached::UniswapV3TokenPairPoolsResult>(
      md::cached::kUniswapV3TokenPairPools,
      md::cached::uniswap_v3_token_pair_pools(addr(kUsdcHex), md::TokenDescriptor{addr(kWethHex)}), {row});
}

// Passing std::nullopt records an answer that says "no information". That differs from recording
// nothing, where the lookup would find no entry at all.
bool record_pool_info(const CacheRecorder& cache, md::cached::UniswapV3PoolInfoResult info) {
  return cache.record<md::cached::UniswapV3PoolInfoResult>(
      md::cached::kUniswapV3PoolInfo, md::cached::uniswap_v3_pool_info(md::Asset{addr(kRecordedPoolHex)}),
      std::move(info));
}

std::string pool_lookup(const md::TessarulDataSource& source) {
  return error_text(md::get_pool_info(source.config(), "USDC", "WETH", kUsdcHex, kWethHex));
}

// The spot source's window of blocks [100, 200): the rates of blocks 100 to 199.
bool record_no_rate_series(const CacheRecorder& cache) {
  // The last block is inclusive in the query and exclusive in the fetcher, so fetch(100, 200)
  // needs the answer recorded for 100 to 199. The recorded answer is itself empty, which is what
  // the row tests.
  return cache.record<md::cached::UniswapV3PoolExchangeRateResult>(
      md::cached::kUniswapV3PoolExchangeRate,
      md::cached::uniswap_v3_pool_exchange_rate(
          md::Asset{addr(kRecordedPoolHex)}, md::BlockNumberOrTimestamp{std::uint64_t{100}},
          md::BlockNumberOrTimestamp{std::uint64_t{199}}, std::nullopt, std::nullopt),
      std::nullopt);
}

std::string rate_window(const md::TessarulDataSource& source) {
  const spot::HistoricalFetcher fetcher{std::make_shared<const spot::TessarulExchangeRates>(source),
                                        addr(kRecordedPoolHex)};
  return error_text(fetcher.fetch(100, 200));
}

TEST(RecordedLookupFailures, AnswersWithoutWhatTheLookupNeeds) {
  auto fee_beyond_doubles = testing::usdc_weth_pool_info();
  // 1e400 is a valid decimal but lies beyond the largest double, about 1.8e308, so only the
  // conversion to a double can fail.
  fee_beyond_doubles.fee_tier = md::testing::dec("1e400");
  struct Case {
    const char* situation;
    std::function<bool(const CacheRecorder&)> record;
    std::function<std::string(const md::TessarulDataSource&)> lookup;
    std::string error;
  };
  const Case cases[] = {
      {"the chosen pool has no pool information",
       [](const CacheRecorder& c) { return record_pair_pool(c) && record_pool_info(c, std::nullopt); }, pool_lookup,
       "Generic error: Failed to get pool info for address: " + std::string(kRecordedPoolHex)},
      {"the pool's fee tier has no double value",
       [&](const CacheRecorder& c) { return record_pair_pool(c) && record_pool_info(c, fee_beyond_doubles); },
       pool_lookup, "Generic error: Failed to cast fee_tier as a f64: None"},
      {"the pool has no exchange-rate series", record_no_rate_series, rate_window,
       "Generic error: no pool for Asset { address: " + std::string(kRecordedPoolHex) + " }"},
  };
  for (const auto& c : cases) {
    // Each row gets its own directory. The first two rows record different answers for the same
    // pool-information call, and a shared cache would let one row's answer reach the other.
    md::testing::ScratchDir dir;
    md::CacheLoggerSettings settings;
    settings.cache_dir = dir.path();
    // The recorder takes its own copy of the settings and switches that copy to Write, so the
    // local settings can be set to Read afterwards. A failed write stops the test here instead of
    // passing for a lookup failure.
    ASSERT_TRUE(c.record(CacheRecorder(settings))) << c.situation;
    settings.cache_action = md::CacheAction::Read;
    const md::TessarulDataSource source(std::make_shared<const md::TessarulConfig>(
        md::TessarulConfig{settings, md::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}}));
    EXPECT_EQ(c.lookup(source), c.error) << c.situation;
  }
}

}  // namespace
}  // namespace kvq::engine
