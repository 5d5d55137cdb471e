/*
 * Holds one token's address, optional name and symbol, decimals and verified flag as a plain
 * comparable value, and ties the struct to the serial layer by deriving its codec from the
 * declared record.
 */
#pragma once
// The GraphQL twin of one token's information.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlTokenInfo {
  std::string address;
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::uint8_t decimals = 0;
  bool verified = false;
  friend bool operator==(const GQlTokenInfo&, const GQlTokenInfo&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlTokenInfo>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlTokenInfo> {};
