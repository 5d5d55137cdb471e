#pragma once
// One token of the token-information queries.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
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

// One row of the token queries' SQL, by position: the address bytes (at most 20,
// right-aligned), name and symbol (NULL: absent), decimals (NULL: 18; outside 0 to
// 255 a column error rather than its low 8 bits), and the listed flag (1: verified).
// Further columns are ignored.
std::expected<TokenInfo, ColumnError> decode_token_info_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::TokenInfo> : kvq::serial::DeclaredRecord<kvq::market_data::TokenInfo> {};
