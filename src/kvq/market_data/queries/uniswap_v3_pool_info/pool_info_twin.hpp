/*
 * Holds the service's answer in loosely typed form, close to the JSON, until `pool_info_from_twin`
 * checks and converts it.
 */
#pragma once
// The GraphQL twin of one Uniswap v3 pool's information.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlUniswapV3PoolInfo {
  // Addresses stay text here, so a malformed one is reported by the conversion and not by the JSON
  // read.
  std::string token0;
  std::string token1;
  std::optional<std::string> token0_symbol;
  std::optional<std::string> token1_symbol;
  std::uint8_t token0_decimals = 0;
  std::uint8_t token1_decimals = 0;
  GraphQlTime created_at_timestamp;
  // Signed, so that a negative number can arrive and be refused with a message that shows it.
  std::int64_t created_at_block = 0;
  std::string fee_tier;
  std::int64_t tick_spacing = 0;
  friend bool operator==(const GQlUniswapV3PoolInfo&, const GQlUniswapV3PoolInfo&) = default;
};

}  // namespace kvq::market_data

// Declared in the header so that each user of the twin sees this codec before the template is
// instantiated.
template <>
struct kvq::serial::Codec<kvq::market_data::GQlUniswapV3PoolInfo>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlUniswapV3PoolInfo> {};
