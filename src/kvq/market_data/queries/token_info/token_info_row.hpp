#pragma once
// One token of the token-information queries.
#include <cstdint>
#include <optional>
#include <string>

#include "kvq/market_data/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct TokenInfo {
  core::EthAddr address;
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::uint8_t decimals = 0;
  bool verified = false;
  friend bool operator==(const TokenInfo&, const TokenInfo&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::TokenInfo> : kvq::serial::DeclaredRecord<kvq::market_data::TokenInfo> {};
