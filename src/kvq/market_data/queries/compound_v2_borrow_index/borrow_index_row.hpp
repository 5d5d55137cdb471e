#pragma once
// A market's borrow index at one event.
#include <cstdint>

#include "kvq/market_data/row_values.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

// A signed integer of any size: its sign (-1, 0 or 1) and its magnitude; written as
// the two-element array [sign, digits].
struct BigInt {
  std::int8_t sign = 0;
  BigUint magnitude;
  friend bool operator==(const BigInt&, const BigInt&) = default;
};

struct CompoundV2MarketBorrowIndex {
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  BigInt borrow_index;
  friend bool operator==(const CompoundV2MarketBorrowIndex&, const CompoundV2MarketBorrowIndex&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::BigInt> {
  static std::expected<kvq::market_data::BigInt, Error> read(Reader& r);
  static Value write(const kvq::market_data::BigInt& x, const WriteContext& w);
};

template <>
struct kvq::serial::Codec<kvq::market_data::CompoundV2MarketBorrowIndex>
    : kvq::serial::DeclaredRecord<kvq::market_data::CompoundV2MarketBorrowIndex> {};
