#pragma once
// An integer that a statement casts to decimal(38) before it reaches us (liquidity,
// a borrow index). Its column is judged against that cast, at most 38 digits, before
// any digit is written out: a hostile "1e999999999" is refused at the cost of reading
// its text, never expanded to a billion digits.
#include <cstddef>
#include <expected>

#include "kvq/market_data/rows/db_row.hpp"

namespace kvq::market_data {

// The decimal column at `index` cut to its integer part (the fraction dropped toward
// zero), as digits with scale 0; a part of more than 38 digits is the column error
// "{value} does not fit in decimal(38)".
std::expected<BigDecimal, ColumnError> decimal38_integer_column(const DbRow& row, std::size_t index);

}  // namespace kvq::market_data
