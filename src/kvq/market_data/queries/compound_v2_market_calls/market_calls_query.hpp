#pragma once
// The calls made to a set of Compound v2 markets between two bounds, each decoded by
// its function selector; from the GraphQL service (`proxy`) or StarRocks
// (`connection`), never falling back from one to the other. On StarRocks no markets
// means every market of the market list, and the statement is shown on standard
// output as well as in the debug log.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

using CompoundV2MarketCalls = std::vector<CompoundV2MarketCallsRowData>;

extern const std::string_view kMarketCallsGraphQl;
// StarRocks only, never with the profiling switch; 128 lines, no line feed after the last.
extern const std::string_view kMarketCallsStarRocksSql;  // market_calls_starrocks.sql

// Lists of unequal length are refused; `from` and `marketAddress` must be "0x" and 40
// digits, `value` decimal text or null, `blockNumber` not negative.
std::expected<CompoundV2MarketCalls, ErrorChain> market_call_rows_from_graphql(GQlCompoundV2MarketCallsTimeseries twin);

std::expected<CompoundV2MarketCalls, ErrorChain> compound_v2_market_calls(
    std::span<const Asset> markets, const BlockNumberOrTimestamp& begin,
    const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset, const ConnectionDescriptor& descriptor);

}  // namespace kvq::market_data
