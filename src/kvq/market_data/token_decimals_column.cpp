/*
 * Narrows a signed 64-bit value to one byte, with a range check first so that the cast cannot
 * wrap: 256 becomes a Decode error, not 0.
 */
#include "kvq/market_data/token_decimals_column.hpp"

#include <fmt/format.h>

namespace kvq::market_data {

std::expected<std::uint8_t, ColumnError> token_decimals(std::int64_t value, std::size_t index) {
  if (value < 0 || value > 255)
    return std::unexpected(
        ColumnError{ColumnError::Cause::Decode, index, 0, fmt::format("token decimals {} outside 0 to 255", value)});
  return static_cast<std::uint8_t>(value);
}

}  // namespace kvq::market_data
