#pragma once
// One block of the block queries: its number and time.
#include <cstdint>
#include <optional>
#include <string>

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct BlockInfo {
  std::uint64_t number = 0;
  sim::UtcTime timestamp;
  friend bool operator==(const BlockInfo&, const BlockInfo&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::BlockInfo> : kvq::serial::DeclaredRecord<kvq::market_data::BlockInfo> {};
