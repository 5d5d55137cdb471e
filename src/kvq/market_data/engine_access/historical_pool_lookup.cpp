/*
 * Finds the pool that stands for a token pair and describes it for the historical spot lookup. The
 * pair's pools are listed through the cached call, one is chosen by locked value, its symbols are
 * validated, and its fee tier comes from a second call. That second call is passed in as a
 * function, so the same steps serve both a plain configuration and the answers shared within a
 * build. The not-found error built here is recognised again later by its debug text.
 */
#include "kvq/market_data/engine_access/historical_pool_lookup.hpp"

#include "kvq/market_data/cache/call_log.hpp"
#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"

namespace kvq::market_data {
namespace {

// The debug text holds the pair, and pair_pools_not_found compares it, so both must keep using
// this function.
sim::SimulatorError no_data_source(const core::TokenSymbolPair& pair) {
  return sim::SimulatorError::spot(sim::ForeignError{{"No data source found for pair " + pair.to_string()},
                                                     "NoDataSourceForThisPair(" + pair.to_string() + ")"});
}

sim::SimulatorError missing_asset(const core::EthAddr& pool) {
  const std::string asset = asset_text(Asset{pool});
  return sim::SimulatorError::spot(
      sim::ForeignError{{"Pool info missing token symbol: " + asset}, "MissingAsset(" + asset + ")"});
}

std::expected<core::TokenSymbol, sim::SimulatorError> row_symbol(const std::optional<std::string>& symbol,
                                                                 const core::EthAddr& pool) {
  // A missing symbol is a spot error that names the pool; one that is present but refused by
  // TokenSymbol is a field validation error.
  if (!symbol) return std::unexpected(missing_asset(pool));
  auto created = core::TokenSymbol::create(*symbol);
  if (!created) return std::unexpected(sim::SimulatorError::unvalidated_field(std::move(created.error())));
  return std::move(*created);
}

using PoolInfoCall = std::expected<PoolInfoAnswer, sim::SimulatorError>(const core::EthAddr&);

std::expected<HistoricalPoolInfo, sim::SimulatorError> pair_pool(const TessarulConfig& config,
                                                                 const core::TokenSymbolPair& pair,
                                                                 FunctionRef<PoolInfoCall> pool_info) {
  const std::string base(pair.base().as_str());
  const std::string quote(pair.quote().as_str());
  const auto rows = uniswap_v3_token_pair_pools_cached(config, base, TokenDescriptor{quote});
  if (!rows) return std::unexpected(rows.error());
  // The filter accepts every row, so the choice rests on max_tvl_pool alone.
  const auto* chosen = max_tvl_pool(*rows, [](const UniswapV3TokenPairPoolsRowData&) { return true; });
  if (chosen == nullptr) return std::unexpected(no_data_source(pair));

  auto token0 = row_symbol(chosen->token0_symbol, chosen->pool_address);
  if (!token0) return std::unexpected(std::move(token0.error()));
  auto token1 = row_symbol(chosen->token1_symbol, chosen->pool_address);
  if (!token1) return std::unexpected(std::move(token1.error()));

  // Asked for only after both symbols have passed, so an unusable row fails without this call.
  auto info = pool_info(chosen->pool_address);
  if (!info) return std::unexpected(std::move(info.error()));
  PoolInfoAnswer& pool = *info;
  // A pool without an information row ends in the same error as a pair without a chosen pool.
  if (!pool) return std::unexpected(no_data_source(pair));

  // Both symbols are present (read above).
  const bool reversed = !(chosen->token0_symbol == base && chosen->token1_symbol == quote);
  return HistoricalPoolInfo{std::move(*token0),
                            std::move(*token1),
                            {chosen->token0_address, chosen->token1_address},
                            {0, 0},
                            chosen->pool_address,
                            std::move(pool->fee_tier),
                            chosen->total_value_locked_usd,
                            CalibrationParam::MaxTvl,
                            reversed};
}

}  // namespace

std::expected<HistoricalPoolInfo, sim::SimulatorError> cached_pool_info_and_pair_pools(
    const TessarulConfig& config, const core::TokenSymbolPair& pair) {
  return pair_pool(config, pair,
                   [&](const core::EthAddr& pool) { return uniswap_v3_pool_info_cached(config, Asset{pool}); });
}

std::expected<HistoricalPoolInfo, sim::SimulatorError> cached_pool_info_and_pair_pools(
    BuildLookups& lookups, const core::TokenSymbolPair& pair) {
  // This local copy owns the configuration handed to pair_pool and lives until that call returns.
  auto source = lookups.source();
  if (!source) return std::unexpected(generic_error(source.error()));
  return pair_pool(source->config(), pair, [&](const core::EthAddr& pool) { return lookups.pool_info(pool); });
}

bool pair_pools_not_found(const TessarulConfig& config, const core::TokenSymbolPair& pair,
                          const sim::SimulatorError& error) {
  // Matches only for the same pair, since the pair is part of the text.
  if (error.debug() == no_data_source(pair).debug()) return true;
  const auto arguments = cached::uniswap_v3_token_pair_pools(TokenDescriptor{std::string(pair.base().as_str())},
                                                             TokenDescriptor{std::string(pair.quote().as_str())});
  // If the arguments could not be built, the answer is false and the cache is not consulted.
  return arguments && recorded_cache_lacks(config.settings, cached::kUniswapV3TokenPairPools, *arguments);
}

}  // namespace kvq::market_data
