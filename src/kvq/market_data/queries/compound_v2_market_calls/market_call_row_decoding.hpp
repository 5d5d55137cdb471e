#pragma once
// A market-call row of the analytical database turned into a market-call row: the
// selector names the call, and the decoded arguments are read into the typed call and
// written again, so every row's `data` has its variant's members in one notation.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kvq/market_data/queries/compound_v2_market_calls/market_call.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"
#include "kvq/market_data/rows/db_row.hpp"

namespace kvq::market_data {

// Columns: block time, block number, transaction index, selector, from, market
// address, call data (JSON), value (text, best effort). Errors are their full texts:
// "error occurred while decoding: …", "error occurred while decoding column …: …" or
// "error occurred while encoding a value: …".
std::expected<CompoundV2MarketCallsRowData, std::string> map_market_call_row(const DbRow& row);

// The arguments must be an object; a member "data" among them is ignored.
std::expected<CompoundV2MarketCall, std::string> encode_market_call(std::string_view name,
                                                                    const serial::Value& arguments);

// The call's name and its "data" object.
std::expected<std::pair<std::string, serial::Value>, std::string> reencode_market_call(
    const CompoundV2MarketCall& call);

}  // namespace kvq::market_data
