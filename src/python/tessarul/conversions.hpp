#pragma once
// Market-data values as Python values: decimals as decimal.Decimal (every digit and
// the scale kept), instants as whole Unix seconds (floored).
#include <cstdint>
#include <string>
#include <string_view>

#include "bind/ref.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::python {

// decimal.Decimal of the decimal's text; a failure is a panic.
py::Ref py_decimal(const market_data::BigDecimal& value);
py::Ref py_decimal_from_text(std::string_view text);

// The exact value of `value` cut toward zero to four decimal places ("0.2999" for
// the double nearest 0.3); "NaN", "Infinity" or "-Infinity" for a non-finite one.
std::string fee_tier_text(double value);

// An int of the same value, made through the C API from its digits; a failure is
// a panic.
py::Ref py_int(const market_data::BigUint& value);

// The same for a signed integer.
py::Ref py_int(const market_data::BigInt& value);

// Whole seconds since the epoch, the sub-second part dropped toward the past.
std::int64_t unix_seconds(sim::UtcTime time);

}  // namespace kvq::python
