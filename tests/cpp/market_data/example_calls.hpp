#pragma once
// The market-data calls of the example simulation on WETH/USDC over the 50 blocks
// from 17,000,000, and the exchange rates of the pair's pool over the first two
// windows a historical spot source fetches from there: recorded into examples/market_data_cache by
// scripts/record_example_cache and served from there in the replay test.
#include <expected>
#include <string>

#include "kvq/base/try.hpp"
#include "kvq/market_data/engine_access/historical_pool_lookup.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/market_data/engine_access/wallet_token_lookup.hpp"

namespace kvq::market_data::testing {

inline constexpr std::uint64_t kExampleFirstBlock = 17'000'000;
inline constexpr std::uint64_t kExampleLastBlock = 17'000'049;
// A historical source starting at the first block fetches windows of 100,000 blocks
// from the block before it.
inline constexpr std::uint64_t kExampleRateWindow = 100'000;
inline constexpr std::uint64_t kExampleFirstRateBlock = kExampleFirstBlock - 1;

struct ExampleAnswers {
  cached::TokenInfoResult weth, usdc;
  cached::BlocksFromIntervalResult blocks;
  PoolInfoAnswer pool_005, pool_030;
  std::optional<HistoricalPoolInfo> pair_pool;  // always set by a successful run
  ExchangeRateAnswer first_rates, second_rates;
};

inline core::EthAddr example_address(std::string_view text) { return core::EthAddress::from_str(text)->to_bytes(); }

// Every call in a fixed order; the first failure ends the run.
inline std::expected<ExampleAnswers, sim::SimulatorError> run_example_calls(const TessarulConfigHandle& config) {
  ExampleAnswers a;
  a.weth = KVQ_TRY(TessarulDataSource(config).token_info_task(std::string("WETH")));
  a.usdc = KVQ_TRY(TessarulDataSource(config).token_info_task(std::string("USDC")));
  a.blocks = KVQ_TRY(TessarulDataSource(config).blocks_from_interval_cached(kExampleFirstBlock,
                                                                            BlockNumberOrTimestamp{kExampleLastBlock}));
  a.pool_005 = KVQ_TRY(
      uniswap_v3_pool_info_cached(*config, Asset{example_address("0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640")}));
  a.pool_030 = KVQ_TRY(
      uniswap_v3_pool_info_cached(*config, Asset{example_address("0x8ad599c3A0ff1De082011EFDDc58f1908eb6e6D8")}));
  a.pair_pool = KVQ_TRY(cached_pool_info_and_pair_pools(*config, *core::TokenSymbolPair::from_str("WETH/USDC")));
  for (auto [answer, start] : {std::pair{&a.first_rates, kExampleFirstRateBlock},
                               std::pair{&a.second_rates, kExampleFirstRateBlock + kExampleRateWindow}}) {
    const ExchangeRateRange window{start, BlockNumberOrTimestamp{start + kExampleRateWindow - 1}, std::nullopt,
                                   std::nullopt};
    *answer = KVQ_TRY(
        uniswap_v3_pool_exchange_rate_cached(TessarulDataSource(config), Asset{a.pair_pool->pool_address}, window));
  }
  return a;
}

}  // namespace kvq::market_data::testing
