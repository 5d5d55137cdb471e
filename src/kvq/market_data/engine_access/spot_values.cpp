/*
 * Turns cached market-data calls into exchange-rate series, block times and a token list. Both
 * series functions go through `known_series`, which makes the cached exchange-rate call and turns
 * an unknown pool into an error. `get_spot_values` then splits the rows into two lists, while
 * `get_spot_values_at_timestamps` sorts them and passes them to `sample_rates`. The sampling
 * functions query nothing and rely on points already ordered by time.
 */
#include "kvq/market_data/engine_access/spot_values.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/queries/token_info/all_token_info_query.hpp"

namespace kvq::market_data {
namespace {

constexpr const char* kNoData = "No data available for the given pool address";

// The series of a pool the data knows; its absence is an error of these operations.
std::expected<ExchangeRateRows, sim::SimulatorError> known_series(const TessarulDataSource& source,
                                                                  const core::EthAddr& pool_address,
                                                                  const ExchangeRateRange& range) {
  // The answer has two layers: the call can fail, or succeed without a series for the pool. A
  // series that is present but has no rows passes through as success, so callers must cope with an
  // empty list.
  auto answer = uniswap_v3_pool_exchange_rate_cached(source, Asset{pool_address}, range);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!*answer) return std::unexpected(sim::SimulatorError::generic(kNoData));
  return std::move(**answer);
}

// `t` + 100 s, unless that passes the last representable instant.
std::expected<sim::UtcTime, sim::SimulatorError> window_end(sim::UtcTime t) {
  constexpr sim::UtcDuration kAfter = std::chrono::seconds(100);
  // The limit is moved back by 100 s instead of testing the sum, since the addition itself could
  // overflow. An instant exactly 100 s before the maximum is still accepted.
  if (t.time_since_epoch() > sim::UtcDuration::max() - kAfter)
    return std::unexpected(sim::SimulatorError::generic("the sampling window ends beyond the representable instants"));
  return t + kAfter;
}

}  // namespace

std::expected<ExchangeRateAnswer, sim::SimulatorError> uniswap_v3_pool_exchange_rate_cached(
    const TessarulDataSource& source, const Asset& contract, const ExchangeRateRange& range) {
  // The call's description and the query must carry the same contract and range values; a field
  // given to one but not the other would let different queries share one description.
  return cached_call<cached::UniswapV3PoolExchangeRateResult>(
      source.config(), cached::kUniswapV3PoolExchangeRate,
      cached::uniswap_v3_pool_exchange_rate(contract, range.begin, range.end, range.limit, range.offset),
      [&](const ConnectionDescriptor& connection) {
        return uniswap_v3_pool_exchange_rate(connection, contract, range);
      });
}

std::expected<SpotValues, sim::SimulatorError> get_spot_values(const TessarulDataSource& source,
                                                               const core::EthAddr& pool_address,
                                                               const BlockNumberOrTimestamp& begin,
                                                               const cached::Bound& end, cached::Count limit) {
  auto rows = known_series(source, pool_address, ExchangeRateRange{begin, end, limit, std::nullopt});
  if (!rows) return std::unexpected(std::move(rows.error()));
  SpotValues values;
  values.timestamps.reserve(rows->size());
  values.exchange_rates.reserve(rows->size());
  for (const auto& row : *rows) {
    // Filling both lists in one pass keeps their indices aligned.
    values.timestamps.push_back(row.timestamp);
    values.exchange_rates.push_back(row.exchange_rate);
  }
  return values;
}

double sample_rate(std::span<const UniswapV3PoolExchangeRateRowData> points, sim::UtcTime instant) {
  // This also guards the last line, which would otherwise read `points[0]` of an empty span.
  if (points.empty()) return std::numeric_limits<double>::quiet_NaN();
  // Bisection that stops at the first point found with the instant's own time.
  std::size_t left = 0;
  std::size_t right = points.size();
  // Points before `left` are earlier than the instant, and points from `right` on are later. With
  // times 10, 20, 30 and instant 25, `mid` 1 moves `left` to 2, then `mid` 2 moves `right` to 2,
  // and the rate at 20 is returned. Among equal times the one bisection meets first wins: for 10,
  // 20, 20, 20 and instant 20 that is index 2.
  while (left < right) {
    const std::size_t mid = left + (right - left) / 2;
    if (points[mid].timestamp < instant)
      left = mid + 1;
    else if (points[mid].timestamp > instant)
      right = mid;
    else
      return points[mid].exchange_rate;
  }
  // No exact match: `left` is now the number of earlier points. At 0 the instant precedes them
  // all, so the first point's later rate stands in.
  return points[left > 0 ? left - 1 : 0].exchange_rate;
}

std::vector<double> sample_rates(std::span<const UniswapV3PoolExchangeRateRowData> points,
                                 std::span<const sim::UtcTime> timestamps) {
  std::vector<double> values;
  values.reserve(timestamps.size());
  for (const sim::UtcTime r : timestamps) values.push_back(sample_rate(points, r));
  return values;
}

std::expected<std::vector<double>, sim::SimulatorError> get_spot_values_at_timestamps(
    const TessarulDataSource& source, const core::EthAddr& pool_address, std::span<const sim::UtcTime> timestamps) {
  if (timestamps.empty()) return std::vector<double>();
  // The empty request has returned above, so both iterators can be dereferenced; the request
  // itself may be in any order.
  const auto [lo, hi] = std::ranges::minmax_element(timestamps);
  auto end = window_end(*hi);
  if (!end) return std::unexpected(std::move(end.error()));
  auto rows = known_series(source, pool_address, ExchangeRateRange{*lo, *end, std::nullopt, std::nullopt});
  if (!rows) return std::unexpected(std::move(rows.error()));
  // Bisection needs ascending times. A stable sort keeps equal times in the query's order, so the
  // same rows give the same pick among duplicates.
  std::ranges::stable_sort(*rows, {}, &UniswapV3PoolExchangeRateRowData::timestamp);
  return sample_rates(*rows, timestamps);
}

std::expected<std::vector<sim::UtcTime>, sim::SimulatorError> get_timestamps_from_interval(
    const TessarulDataSource& source, sim::UtcTime timestamp_start, sim::UtcTime timestamp_end) {
  auto blocks = source.blocks_from_interval_cached(timestamp_start, timestamp_end);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  std::vector<sim::UtcTime> times;
  times.reserve(blocks->size());
  // Blocks that share a time each contribute an entry.
  for (const auto& block : *blocks) times.push_back(block.timestamp);
  return times;
}

std::expected<cached::AllTokenInfoResult, sim::SimulatorError> all_token_info_cached(const TessarulDataSource& source,
                                                                                     Blockchain blockchain) {
  return cached_call<cached::AllTokenInfoResult>(
      source.config(), cached::kAllTokenInfo, cached::all_token_info(blockchain),
      [&](const ConnectionDescriptor& connection) { return all_token_info(connection, blockchain); });
}

}  // namespace kvq::market_data
