#pragma once
// The engine's exchange-rate series operations: the cached exchange-rate call that
// the historical spot source and the Python provider share, a pool's series as two
// aligned lists, the series sampled at chosen instants, the block times between two
// instants, and the cached token list. Every failure is the engine's `Generic` error.
#include <expected>
#include <span>
#include <vector>

#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_query.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data {

// "uniswap_v3_pool_exchange_rate(contract = Asset { address: 0x… }, begin = …, end = …,
// limit = …, offset = …)"; absent when the data does not know the pool.
std::expected<ExchangeRateAnswer, sim::SimulatorError> uniswap_v3_pool_exchange_rate_cached(
    const TessarulDataSource& source, const Asset& contract, const ExchangeRateRange& range);

struct SpotValues {
  std::vector<sim::UtcTime> timestamps;
  std::vector<double> exchange_rates;  // index-aligned with `timestamps`
};

// The series between the bounds, in the query's order (no offset). A pool without a
// series: "No data available for the given pool address".
std::expected<SpotValues, sim::SimulatorError> get_spot_values(const TessarulDataSource& source,
                                                               const core::EthAddr& pool_address,
                                                               const BlockNumberOrTimestamp& begin,
                                                               const cached::Bound& end, cached::Count limit);

// One rate per requested instant, in request order, from one query over the earliest
// instant to the latest + 100 s: the point at the instant, else the last before it,
// else the first; NaN without points. No query for an empty request; a window end
// beyond the representable instants is an error.
std::expected<std::vector<double>, sim::SimulatorError> get_spot_values_at_timestamps(
    const TessarulDataSource& source, const core::EthAddr& pool_address, std::span<const sim::UtcTime> timestamps);

// The rate for each instant among points ordered by time (equal times in the query's
// order), found by bisection as above.
std::vector<double> sample_rates(std::span<const UniswapV3PoolExchangeRateRowData> points,
                                 std::span<const sim::UtcTime> timestamps);
// The rate at one instant, as `sample_rates` finds it.
double sample_rate(std::span<const UniswapV3PoolExchangeRateRowData> points, sim::UtcTime instant);

// The times of the blocks from `timestamp_start` to `timestamp_end`, in the block
// query's order.
std::expected<std::vector<sim::UtcTime>, sim::SimulatorError> get_timestamps_from_interval(
    const TessarulDataSource& source, sim::UtcTime timestamp_start, sim::UtcTime timestamp_end);

// "all_token_info(blockchain = Ethereum)".
std::expected<cached::AllTokenInfoResult, sim::SimulatorError> all_token_info_cached(const TessarulDataSource& source,
                                                                                     Blockchain blockchain);

}  // namespace kvq::market_data
