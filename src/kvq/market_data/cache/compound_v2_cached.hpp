#pragma once
// The Compound v2 queries as their callers run them: through the query cache and call
// log of the process configuration. Each describes its call, answers it from the cache
// file, live, or both as the cache action says, and returns the rows or the error
// unchanged; empty results (no rows, no record) are cached like any other.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"

namespace kvq::market_data {

std::expected<cached::CompoundV2GlobalsResult, ErrorChain> compound_v2_globals_cached(const TessarulConfig& config,
                                                                                      const cached::Bound& begin,
                                                                                      const cached::Bound& end);

std::expected<cached::CompoundV2MarketListResult, ErrorChain> compound_v2_market_list_cached(
    const TessarulConfig& config);

// The event type goes into the call text as given: one holding ',', '(', ')' or a line
// break is refused before anything runs.
std::expected<cached::CompoundV2MarketBorrowIndexResult, ErrorChain> compound_v2_market_borrow_index_cached(
    const TessarulConfig& config, const Asset& market, std::string_view event_type, const cached::Bound& at);

std::expected<cached::CompoundV2MarketCallsResult, ErrorChain> compound_v2_market_calls_cached(
    const TessarulConfig& config, std::span<const Asset> markets, const BlockNumberOrTimestamp& begin,
    const cached::Bound& end, cached::Count limit, cached::Count offset);

std::expected<cached::CompoundV2MarketSnapshotResult, ErrorChain> compound_v2_market_snapshot_cached(
    const TessarulConfig& config, const Asset& market, bool exclusive_upper_bound, const cached::Bound& at);

}  // namespace kvq::market_data
