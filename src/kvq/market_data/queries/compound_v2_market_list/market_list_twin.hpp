#pragma once
// The column-wise GraphQL twin of the Compound v2 market list.
#include <optional>
#include <string>
#include <vector>

#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlCompoundV2MarketList {
  std::vector<std::optional<std::string>> symbol;
  std::vector<std::optional<std::string>> underlying_symbol;
  std::vector<std::string> market_address;      // "0x" and 40 digits
  std::vector<std::string> underlying_address;  // "0x" and 40 digits
  friend bool operator==(const GQlCompoundV2MarketList&, const GQlCompoundV2MarketList&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlCompoundV2MarketList>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlCompoundV2MarketList> {};
