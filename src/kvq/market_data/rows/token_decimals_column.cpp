/*
 * Narrows a signed 64-bit value to one byte, checking the range before the cast; the row version
 * passes its value through the same check.
 */
#include "kvq/market_data/rows/token_decimals_column.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"

namespace kvq::market_data {

std::expected<std::uint8_t, ColumnError> token_decimals(std::int64_t value, std::size_t index) {
  if (value < 0 || value > 255)
    return std::unexpected(
        ColumnError{ColumnError::Cause::Decode, index, 0, fmt::format("token decimals {} outside 0 to 255", value)});
  return static_cast<std::uint8_t>(value);
}

std::expected<std::uint8_t, ColumnError> token_decimals_or_18(const DbRow& row, std::size_t index) {
  const auto value = KVQ_TRY(db_row_get<kinds::OptionalI64>(row, index));
  // NULL is replaced before the check, so it gives the same result as a stored 18.
  return token_decimals(value.value_or(18), index);
}

}  // namespace kvq::market_data
