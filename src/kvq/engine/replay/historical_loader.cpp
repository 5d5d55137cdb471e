/*
 * Fetches one window of a real pool's calls and turns each row into a queued request for the
 * simulated pool, and builds the loader that does so from the pool's token decimals. A fetch
 * changes nothing in the loader, so the result depends on the block range and the source alone.
 */
#include "kvq/engine/replay/historical_loader.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "kvq/engine/replay/historical_pool_state.hpp"
#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"

namespace kvq::engine {
namespace {

// The digits are built as text, so a large exponent cannot overflow an integer: 6 gives "1000000"
// and 0 gives "1".
market_data::BigDecimal power_of_ten(std::uint32_t exponent) {
  return market_data::BigDecimal{false, "1" + std::string(exponent, '0'), 0};
}

}  // namespace

std::expected<std::vector<QueuedRequest>, sim::SimulatorError> HistoricalLoader::fetch(std::uint64_t start,
                                                                                       std::uint64_t end) const {
  // The query's upper bound is inclusive: the window [100, 150) asks for 100 to 149. An end of 0
  // stays 0, as subtracting would wrap round to the largest block number.
  const market_data::PoolCallsArgs args{market_data::Asset{pool_address}, market_data::BlockNumberOrTimestamp{start},
                                        market_data::BlockNumberOrTimestamp{end == 0 ? 0 : end - 1}, std::nullopt,
                                        std::nullopt};
  const auto rows = market_data::uniswap_v3_pool_calls_cached(source.config(), args);
  if (!rows) return std::unexpected(rows.error());
  const ReplayTarget target(name, pool_address);
  std::vector<QueuedRequest> entries;
  entries.reserve(rows->size());
  for (const auto& row : *rows) {
    auto entry = queued_request(target, row);
    // Entries already converted are dropped with the error, so the caller never gets part of a
    // window.
    if (!entry) return std::unexpected(std::move(entry.error()));
    entries.push_back(std::move(*entry));
  }
  // The rows usually come in block order already: checked before sorting.
  if (!std::ranges::is_sorted(entries, {}, &QueuedRequest::block_number))
    std::ranges::stable_sort(entries, {}, &QueuedRequest::block_number);
  return entries;
}

std::expected<HistoricalLoader, sim::SimulatorError> build_historical_loader(market_data::BuildLookups& lookups,
                                                                             const market_data::StateRuntime& runtime,
                                                                             core::IdentifierOrAddr name,
                                                                             const core::EthAddr& pool) {
  // The source is asked for first, so without one the pool's information is not queried.
  auto source = lookups.source();
  if (!source) return std::unexpected(market_data::generic_error(source.error()));
  auto info = lookups.pool_info(runtime, pool);
  if (!info) return std::unexpected(std::move(info.error()));
  // Two failures are told apart: the outer result holds a failed query, the inner empty value a
  // pool the data does not know.
  if (!*info)
    return std::unexpected(sim::SimulatorError::pool_not_found(market_data::asset_text(market_data::Asset{pool})));
  const std::uint8_t d0 = (*info)->token0_decimals;
  const std::uint8_t d1 = (*info)->token1_decimals;
  // With decimals 6 and 18 the mean is 12, so the factors are 10 to the power of 12, 6 and 18.
  return HistoricalLoader{*std::move(source), std::move(name), pool, power_of_ten(liquidity_factor_exponent(d0, d1)),
                          power_of_ten(d0),   power_of_ten(d1)};
}

}  // namespace kvq::engine
