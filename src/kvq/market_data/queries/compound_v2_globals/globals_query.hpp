#pragma once
// The Compound v2 globals query: the close factor and liquidation incentive after
// each change, inside optional inclusive bounds; from the GraphQL service (`proxy`)
// or StarRocks (`connection`), never falling back from one to the other.
#include <expected>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_row.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

using CompoundV2Globals = std::vector<CompoundV2GlobalsRowData>;

extern const std::string_view kGlobalsGraphQl;
// StarRocks only: the PostgreSQL template is empty.
extern const std::string_view kGlobalsStarRocksSql;  // globals_starrocks.sql

// Lists of unequal length are refused; the decimal texts are parsed in row order,
// close factor first, a refused one quoted with `credentials` (those of the request)
// masked.
std::expected<CompoundV2Globals, ErrorChain> globals_rows_from_graphql(GQlCompoundV2GlobalsTimeseries twin,
                                                                       const serial::Secrets& credentials);

std::expected<CompoundV2Globals, ErrorChain> compound_v2_globals(const std::optional<BlockNumberOrTimestamp>& begin,
                                                                 const std::optional<BlockNumberOrTimestamp>& end,
                                                                 const ConnectionDescriptor& descriptor);

}  // namespace kvq::market_data
