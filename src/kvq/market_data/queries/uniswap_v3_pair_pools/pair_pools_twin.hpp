/*
 * Holds the pools of a token pair as parallel lists, the shape in which GraphQL delivers them,
 * until into_rows turns entry i of every list into row i. Equal lengths are checked there and not
 * by this type.
 */
#pragma once
// The column-wise GraphQL twin of a token pair's Uniswap v3 pools.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlUniswapV3TokenPairPools {
  // Addresses stay unparsed text here; into_rows checks their form.
  std::vector<std::string> pool_address;
  std::vector<GraphQlTime> created_at;
  std::vector<std::string> token0_address;
  std::vector<std::optional<std::string>> token0_symbol;
  // One byte per entry, with no place for a null.
  std::vector<std::uint8_t> token0_decimals;
  std::vector<std::string> token1_address;
  std::vector<std::optional<std::string>> token1_symbol;
  std::vector<std::uint8_t> token1_decimals;
  // A null keeps its place in the list, so later entries stay aligned, and becomes NaN in the row.
  std::vector<std::optional<double>> fee_tier;
  std::vector<GraphQlTime> evaluated_at;
  std::vector<std::optional<double>> total_value_locked_usd;
  std::vector<std::optional<double>> volume_usd;
  std::vector<std::optional<double>> fees_usd;
  friend bool operator==(const GQlUniswapV3TokenPairPools&, const GQlUniswapV3TokenPairPools&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlUniswapV3TokenPairPools>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlUniswapV3TokenPairPools> {};
