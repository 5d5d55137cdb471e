#pragma once
// The slot0 query: a pool's tick and square-root price after its latest Swap or
// Initialize event, now or at a block or time; from the GraphQL service (`proxy`) or
// from the StarRocks event logs decoded with the pool ABI (`connection`).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"
#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"

namespace kvq::market_data {

using Slot0Answer = std::optional<UniswapV3PoolSlot0Data>;

extern const std::string_view kSlot0GraphQl;       // 265 bytes
extern const std::string_view kSlot0StarRocksSql;  // slot0_starrocks.sql, 1,161 bytes

// {contract, at}: the bound as text (a block number as a string too), null when absent.
ContractAtVariables slot0_variables(const Asset& contract, const std::optional<BlockNumberOrTimestamp>& at);

// The record of the service's twin: a negative block number fails with "out of range
// integral type conversion attempted" (before the square-root price is read), the
// square-root price with "cannot parse integer from empty string" or "invalid digit
// found in string".
std::expected<UniswapV3PoolSlot0Data, ErrorChain> slot0_from_twin(const GQlUniswapV3PoolSlot0Data& twin);

// The record of one log row (block time, block number, topics as JSON text of 32-byte
// hexadecimal values, data bytes): the log decoded with validation, the tick read
// before the square-root price. Failures read "error occurred while decoding column
// {name}: {cause}" (topics, tick, sqrtPriceX96, or the position of a NULL or mistyped
// column) or "error occurred while decoding: {cause}" (the decoder's texts).
std::expected<UniswapV3PoolSlot0Data, ErrorChain> decode_slot0_from_log(const DbRow& row);

std::expected<Slot0Answer, ErrorChain> uniswap_v3_pool_slot0_data(const ConnectionDescriptor& descriptor,
                                                                  const Asset& contract,
                                                                  const std::optional<BlockNumberOrTimestamp>& at);

}  // namespace kvq::market_data
