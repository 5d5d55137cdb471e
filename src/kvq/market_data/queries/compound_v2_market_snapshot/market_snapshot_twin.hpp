/*
 * Holds a market snapshot as the GraphQL service delivers it, before any decimal is parsed.
 * Decoding fills this struct, and a separate conversion checks it and yields the record used
 * elsewhere.
 */
#pragma once
// The GraphQL twin of a Compound v2 market snapshot: the record's fields under their
// camelCase names, the decimals as text.
#include <cstdint>
#include <optional>
#include <string>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlCompoundV2MarketSnapshot {
  GraphQlTime timestamp;
  // Signed, unlike the record's field, so that a negative number survives decoding and can be
  // refused by the conversion.
  std::int64_t event_block_number = 0;
  std::uint32_t event_index = 0;
  std::uint8_t underlying_decimals = 0;
  std::string underlying_price_eth;
  std::string underlying_price_usd;
  std::string cash;
  std::string exchange_rate;
  std::string collateral_factor;
  std::string reserve_factor;
  std::string reserves;
  std::string total_supply;
  std::string borrow_rate;
  std::string total_borrow;
  std::string supply_rate;
  std::string utilization;
  // From here on a member may be empty, which is distinct from an empty string.
  std::optional<std::string> multiplier;
  std::optional<std::string> base_rate;
  std::optional<std::string> multiplier_per_block;
  std::optional<std::string> jump_multiplier_per_block;
  std::optional<std::string> blocks_per_year;
  std::optional<std::string> kink;
  std::optional<std::string> base_rate_per_block;
  friend bool operator==(const GQlCompoundV2MarketSnapshot&, const GQlCompoundV2MarketSnapshot&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlCompoundV2MarketSnapshot>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlCompoundV2MarketSnapshot> {};
