#pragma once
// The state of one Compound v2 market at its latest market event at or before a bound
// ("<" instead with an exclusive upper bound), or its latest at all; absent when there
// is none. From the GraphQL service (`proxy`) or StarRocks (`connection`), never
// falling back from one to the other.
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

extern const std::string_view kMarketSnapshotGraphQl;
// StarRocks only: the PostgreSQL template is empty.
extern const std::string_view kMarketSnapshotStarRocksSql;  // market_snapshot_starrocks.sql

// A negative block number is refused; every decimal text is parsed, in field order. A
// refused text is quoted with `credentials` (those of the request) masked.
std::expected<CompoundV2MarketSnapshot, ErrorChain> market_snapshot_from_graphql(GQlCompoundV2MarketSnapshot twin,
                                                                                 const serial::Secrets& credentials);

std::expected<std::optional<CompoundV2MarketSnapshot>, ErrorChain> compound_v2_market_snapshot(
    const Asset& market, bool exclusive_upper_bound, const std::optional<BlockNumberOrTimestamp>& at,
    const ConnectionDescriptor& descriptor);

}  // namespace kvq::market_data
