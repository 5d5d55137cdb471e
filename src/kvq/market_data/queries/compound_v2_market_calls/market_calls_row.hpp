#pragma once
// One historical call made to a Compound v2 market.
#include <cstdint>
#include <optional>
#include <string>

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct CompoundV2MarketCallsRowData {
  std::string call_name;
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  std::uint32_t trace_index = 0;
  core::EthAddr from;
  core::EthAddr market_address;
  // The decoded arguments, keys sorted: an object from the services, any JSON value
  // from a cache file.
  serial::Value data = serial::Value::object();
  std::optional<wideint::U256> value;
  friend bool operator==(const CompoundV2MarketCallsRowData&, const CompoundV2MarketCallsRowData&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::CompoundV2MarketCallsRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::CompoundV2MarketCallsRowData> {};
