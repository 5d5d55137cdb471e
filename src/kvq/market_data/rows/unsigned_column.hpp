#pragma once
// Block numbers, transaction and event positions that a database keeps in signed
// integer columns. A negative value is a column error naming the column, never read
// as a huge unsigned number.
#include <cstddef>
#include <cstdint>
#include <expected>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/rows/db_row.hpp"

namespace kvq::market_data {

// The column at `index` read as a signed 64-bit integer.
std::expected<std::uint64_t, ColumnError> unsigned_i64_column(const DbRow& row, std::size_t index);
// The column at `index` read as a signed 32-bit integer.
std::expected<std::uint32_t, ColumnError> unsigned_i32_column(const DbRow& row, std::size_t index);

// A signed number from a service's answer as the unsigned one it stands for: a
// negative one is "out of range integral type conversion attempted".
template <class Unsigned, class Signed>
std::expected<Unsigned, ErrorChain> to_unsigned(Signed value) {
  if (value < 0) return std::unexpected(ErrorChain("out of range integral type conversion attempted"));
  return static_cast<Unsigned>(value);
}

}  // namespace kvq::market_data
