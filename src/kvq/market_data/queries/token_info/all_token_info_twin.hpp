#pragma once
// The column-wise GraphQL twin of the token list: one array element per token.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlAllTokenInfo {
  std::vector<std::string> address;
  std::vector<std::optional<std::string>> name;
  std::vector<std::optional<std::string>> symbol;
  std::vector<std::uint8_t> decimals;
  std::vector<bool> verified;
  friend bool operator==(const GQlAllTokenInfo&, const GQlAllTokenInfo&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlAllTokenInfo>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlAllTokenInfo> {};
