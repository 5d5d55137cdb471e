#pragma once
// A Compound v2 market's borrow index at its last AccrueInterest event strictly before
// a bound (or its last at all); absent when there is none. From the GraphQL service
// (`proxy`) or StarRocks (`connection`), never falling back from one to the other.
#include <array>
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

extern const std::string_view kBorrowIndexGraphQl;
// StarRocks only: the PostgreSQL template is empty.
extern const std::string_view kBorrowIndexStarRocksSql;  // borrow_index_starrocks.sql

// The event types the SQL form accepts; the service receives any text unchanged.
inline constexpr std::array<std::string_view, 3> kAccrueInterestEventTypes = {
    "cErc20_evt_AccrueInterest", "cErc20Delegator_evt_AccrueInterest", "cEther_evt_AccrueInterest"};

// A negative block number is refused; the index must be decimal integer text.
std::expected<CompoundV2MarketBorrowIndex, ErrorChain> borrow_index_from_graphql(
    const GQlCompoundV2MarketBorrowIndex& twin);

std::expected<std::optional<CompoundV2MarketBorrowIndex>, ErrorChain> compound_v2_market_borrow_index(
    const Asset& market, std::string_view event_type, const std::optional<BlockNumberOrTimestamp>& at,
    const ConnectionDescriptor& descriptor);

}  // namespace kvq::market_data
