/*
 * Holds liquidity positions column by column, so entry i of every list describes the same position
 * and the lists are meant to have equal lengths, which the type itself does not enforce.
 */
#pragma once
// The column-wise GraphQL twin of a Uniswap v3 pool's liquidity positions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlUniswapV3PoolLiquidityPositions {
  // A null id still takes up its place, which keeps later entries aligned with the other columns.
  std::vector<std::optional<std::int64_t>> token_id;
  std::vector<std::string> owner;
  std::vector<std::int32_t> tick_lower;
  std::vector<std::int32_t> tick_upper;
  // Amounts stay text here; no numeric conversion or range check has happened yet.
  std::vector<std::string> lp_amount;
  std::vector<GraphQlTime> initial_timestamp;
  std::vector<GraphQlTime> latest_timestamp;
  std::vector<std::int32_t> nb_event;
  friend bool operator==(const GQlUniswapV3PoolLiquidityPositions&,
                         const GQlUniswapV3PoolLiquidityPositions&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlUniswapV3PoolLiquidityPositions>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlUniswapV3PoolLiquidityPositions> {};
