#pragma once
// Block numbers, transaction and event positions that a database keeps in signed
// integer columns. A negative value is a column error naming the column, never read
// as a huge unsigned number.
#include <cstddef>
#include <cstdint>
#include <expected>

#include "kvq/market_data/db_row.hpp"

namespace kvq::market_data {

// The column at `index` read as a signed 64-bit integer.
std::expected<std::uint64_t, ColumnError> unsigned_i64_column(const DbRow& row, std::size_t index);
// The column at `index` read as a signed 32-bit integer.
std::expected<std::uint32_t, ColumnError> unsigned_i32_column(const DbRow& row, std::size_t index);

}  // namespace kvq::market_data
