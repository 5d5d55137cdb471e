#pragma once
// A token's decimals as a database column gives them: 0 to 255. A value outside is a
// column error naming the column, never its low 8 bits (300 would pass as 44).
#include <cstddef>
#include <cstdint>
#include <expected>

#include "kvq/market_data/rows/db_row.hpp"

namespace kvq::market_data {

std::expected<std::uint8_t, ColumnError> token_decimals(std::int64_t value, std::size_t index);

// The decimals column at `index`, where NULL (a token without decimals) means 18.
std::expected<std::uint8_t, ColumnError> token_decimals_or_18(const DbRow& row, std::size_t index);

}  // namespace kvq::market_data
