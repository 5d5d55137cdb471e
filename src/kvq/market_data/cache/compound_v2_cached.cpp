/*
 * Runs five Compound v2 queries through `cached_query`. Each function builds the argument
 * description, picks the call name and result type, and wraps the live query in a lambda that
 * takes only the connection descriptor. The description identifies the cache entry and the lambda
 * fetches the rows, so both must be given the same parameters. A parameter passed to the lambda
 * alone would let one recording answer different questions.
 */
#include "kvq/market_data/cache/compound_v2_cached.hpp"

#include "kvq/market_data/cache/cached_query.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_query.hpp"

namespace kvq::market_data {

std::expected<cached::CompoundV2GlobalsResult, ErrorChain> compound_v2_globals_cached(const TessarulConfig& config,
                                                                                      const cached::Bound& begin,
                                                                                      const cached::Bound& end) {
  // The lambda borrows the bounds by reference, so it has to run before this function returns.
  return cached_query<cached::CompoundV2GlobalsResult>(
      config, cached::kCompoundV2Globals, cached::compound_v2_globals(begin, end),
      [&](const ConnectionDescriptor& c) { return compound_v2_globals(begin, end, c); });
}

std::expected<cached::CompoundV2MarketListResult, ErrorChain> compound_v2_market_list_cached(
    const TessarulConfig& config) {
  // With no arguments the description is the same for each call, so all calls share one cache file
  // in a given folder.
  return cached_query<cached::CompoundV2MarketListResult>(
      config, cached::kCompoundV2MarketList, cached::compound_v2_market_list(),
      [&](const ConnectionDescriptor& c) { return compound_v2_market_list(c); });
}

std::expected<cached::CompoundV2MarketBorrowIndexResult, ErrorChain> compound_v2_market_borrow_index_cached(
    const TessarulConfig& config, const Asset& market, std::string_view event_type, const cached::Bound& at) {
  // A refused event type arrives as an error inside the description, and `cached_query` returns it
  // before the lambda is used.
  return cached_query<cached::CompoundV2MarketBorrowIndexResult>(
      config, cached::kCompoundV2MarketBorrowIndex, cached::compound_v2_market_borrow_index(market, event_type, at),
      [&](const ConnectionDescriptor& c) { return compound_v2_market_borrow_index(market, event_type, at, c); });
}

std::expected<cached::CompoundV2MarketCallsResult, ErrorChain> compound_v2_market_calls_cached(
    const TessarulConfig& config, std::span<const Asset> markets, const BlockNumberOrTimestamp& begin,
    const cached::Bound& end, cached::Count limit, cached::Count offset) {
  // Limit and offset go into the description as well, so that 100 rows at offset 0 and 100 rows at
  // offset 100 are recorded as separate calls.
  return cached_query<cached::CompoundV2MarketCallsResult>(
      config, cached::kCompoundV2MarketCalls, cached::compound_v2_market_calls(markets, begin, end, limit, offset),
      [&](const ConnectionDescriptor& c) { return compound_v2_market_calls(markets, begin, end, limit, offset, c); });
}

std::expected<cached::CompoundV2MarketSnapshotResult, ErrorChain> compound_v2_market_snapshot_cached(
    const TessarulConfig& config, const Asset& market, bool exclusive_upper_bound, const cached::Bound& at) {
  // The bound flag is described too: the same market and `at` ask a different question when the
  // upper bound is exclusive.
  return cached_query<cached::CompoundV2MarketSnapshotResult>(
      config, cached::kCompoundV2MarketSnapshot, cached::compound_v2_market_snapshot(market, exclusive_upper_bound, at),
      [&](const ConnectionDescriptor& c) { return compound_v2_market_snapshot(market, exclusive_upper_bound, at, c); });
}

}  // namespace kvq::market_data
