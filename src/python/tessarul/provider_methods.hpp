/*
 * Declares the functions that the class block in provider.cpp exposes to Python. The first
 * parameter is the provider, whose runtime and configuration run_query uses; the others are the
 * Python arguments, already converted, so a value of the wrong type or range fails before the body
 * starts. Optional parameters stand for arguments that may be absent. A string_view only borrows
 * its text, so an implementation must copy it before handing it to a query task.
 */
#pragma once
// The query methods of TessarulDataProvider, each defined in the file named after
// its query; provider.cpp lists them all, with their Python names and argument
// names, in the class's one block.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bind/ref.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/instant_conversion.hpp"
#include "tessarul/provider.hpp"
#include "tessarul/provider_call.hpp"

namespace kvq::python {

// Blocks and tokens.
py::Ref blocks_from_interval(const TessarulDataProviderValue& self, std::string_view blockchain,
                             const BlockNumberOrTimestampValue& begin,
                             const std::optional<BlockNumberOrTimestampValue>& end);
// The token may be an address or a symbol, as token_descriptor decides. An unknown chain raises
// before the query runs, and a token without a row raises too, so None is not returned.
py::Ref token_info(const TessarulDataProviderValue& self, std::string_view blockchain, std::string_view token);
// Takes neither a token nor paging, so a caller can choose only the chain.
py::Ref all_token_info(const TessarulDataProviderValue& self, std::string_view blockchain);

// Compound v2.
py::Ref compound_v2_globals(const TessarulDataProviderValue& self, const std::optional<std::uint64_t>& begin_block,
                            const std::optional<std::uint64_t>& end_block, const std::optional<Instant>& begin,
                            const std::optional<Instant>& end);
py::Ref compound_v2_market_list(const TessarulDataProviderValue& self);
// The position comes as two separate optionals, a block number and an instant, so the types allow
// both or neither to be given.
py::Ref compound_v2_market_snapshot(const TessarulDataProviderValue& self, std::string_view market,
                                    bool exclusive_upper_bound, const std::optional<std::uint64_t>& at_block,
                                    const std::optional<Instant>& at);
// Has the same pair of optionals as the snapshot. The event type is free text, so the signature
// does not limit its values.
py::Ref compound_v2_market_borrow_index(const TessarulDataProviderValue& self, std::string_view market,
                                        std::string_view event_type, const std::optional<std::uint64_t>& at_block,
                                        const std::optional<Instant>& at);
// Here one argument, begin or end, can be either a block number or a timestamp. A limit or offset
// of -1 or 4294967296 is refused during conversion with OverflowError.
py::Ref compound_v2_market_calls(const TessarulDataProviderValue& self, const std::vector<std::string>& markets,
                                 const BlockNumberOrTimestampValue& begin,
                                 const std::optional<BlockNumberOrTimestampValue>& end,
                                 const std::optional<PagingCount>& limit, const std::optional<PagingCount>& offset);

// Uniswap v3 pools.
py::Ref get_univ3_pool_info(const TessarulDataProviderValue& self, std::string_view token0, std::string_view token1,
                            std::string_view token0_address, std::string_view token1_address);
// Only the first token is required. The second is an owned string, while the first is a borrowed
// view.
py::Ref uniswap_v3_token_pair_pools(const TessarulDataProviderValue& self, std::string_view token0,
                                    const std::optional<std::string>& token1);
py::Ref uniswap_v3_pool_info(const TessarulDataProviderValue& self, std::string_view contract);
// Despite its name, the date may also be a block number.
py::Ref uniswap_v3_pool_slot0_data(const TessarulDataProviderValue& self, std::string_view contract,
                                   const BlockNumberOrTimestampValue& date);
// Unlike the slot0 query, this one takes an instant only, which must be a datetime in UTC.
py::Ref uniswap_v3_pool_liquidity_positions(const TessarulDataProviderValue& self, std::string_view contract,
                                            const Instant& timestamp);
py::Ref uniswap_v3_pool_calls(const TessarulDataProviderValue& self, std::string_view contract,
                              const BlockNumberOrTimestampValue& begin,
                              const std::optional<BlockNumberOrTimestampValue>& end,
                              const std::optional<PagingCount>& limit, const std::optional<PagingCount>& offset);
// Takes the same arguments in the same order as uniswap_v3_pool_calls.
py::Ref uniswap_v3_pool_exchange_rate(const TessarulDataProviderValue& self, std::string_view contract,
                                      const BlockNumberOrTimestampValue& begin,
                                      const std::optional<BlockNumberOrTimestampValue>& end,
                                      const std::optional<PagingCount>& limit,
                                      const std::optional<PagingCount>& offset);

// Spot values.
py::Ref get_spot_values(const TessarulDataProviderValue& self, std::string_view pool_address, std::string_view begin,
                        const std::optional<std::string>& end, const std::optional<PagingCount>& limit);
// The timestamps are converted before the body runs, so one bad datetime fails the call without a
// query.
py::Ref get_spot_values_at_timestamps(const TessarulDataProviderValue& self, std::string_view pool_address,
                                      const std::vector<Instant>& timestamps);
py::Ref get_timestamps_from_interval(const TessarulDataProviderValue& self, const Instant& timestamp_start,
                                     const Instant& timestamp_end);

}  // namespace kvq::python
