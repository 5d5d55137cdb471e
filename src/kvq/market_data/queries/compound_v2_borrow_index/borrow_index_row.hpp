#pragma once
// A market's borrow index at one event.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

// A signed integer of any size: its sign (-1, 0 or 1) and its magnitude; written as
// the two-element array [sign, digits]. Zero has sign 0 and no digits.
struct BigInt {
  std::int8_t sign = 0;
  BigUint magnitude;
  friend bool operator==(const BigInt&, const BigInt&) = default;

  // Decimal digits (at least one), optionally after "-"; the failures of
  // BigUint::parse_decimal.
  static std::expected<BigInt, std::string> parse(std::string_view text);
  // The decimal digits, after "-" when negative.
  std::string to_string() const;
};

struct CompoundV2MarketBorrowIndex {
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  BigInt borrow_index;
  friend bool operator==(const CompoundV2MarketBorrowIndex&, const CompoundV2MarketBorrowIndex&) = default;
};

// Columns: time, block number, borrow index (a decimal the statement casts to
// decimal(38); its integer part is kept).
std::expected<CompoundV2MarketBorrowIndex, ColumnError> map_borrow_index_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::BigInt> {
  static std::expected<kvq::market_data::BigInt, Error> read(Reader& r);
  static Value write(const kvq::market_data::BigInt& x, const WriteContext& w);
};

template <>
struct kvq::serial::Codec<kvq::market_data::CompoundV2MarketBorrowIndex>
    : kvq::serial::DeclaredRecord<kvq::market_data::CompoundV2MarketBorrowIndex> {};
