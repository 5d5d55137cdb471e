/*
 * Reads a decimal column through db_row_get and cuts it to an integer, judging the length before
 * any zeros are appended.
 */
#include "kvq/market_data/rows/decimal38_column.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {
namespace {

constexpr int kDecimal38Digits = 38;

std::expected<BigDecimal, ColumnError> integer_part(const BigDecimal& value, std::size_t index) {
  // The integer part's length, from the digit count and the scale alone (128 bits:
  // the scale may be any of 64).
  const __int128 whole = static_cast<__int128>(value.digits.size()) - value.scale;
  // Digits before the point: 123.45 is "12345" with scale 2, so 5 - 2 = 3. Zero is exempt, since
  // its length says nothing about its size.
  if (value.digits != "0" && whole > kDecimal38Digits)
    return std::unexpected(
        ColumnError{ColumnError::Cause::Decode, index, 0,
                    fmt::format("{} does not fit in decimal(38)",
                                serial::truncate_for_message(value.to_string(), serial::Secrets::none()))});
  BigDecimal out{value.negative, value.digits, 0};
  // The check above caps the zeros: "5" with scale -37 is 38 digits long. At whole <= 0, as for
  // 0.05 (1 - 2 = -1), nothing stands before the point.
  if (value.scale < 0)
    out.digits.append(static_cast<std::size_t>(-value.scale), '0');
  else if (whole <= 0)
    out.digits = "0";
  else
    out.digits.resize(static_cast<std::size_t>(whole));
  // Without this -0.5 would become a negative zero.
  if (out.digits == "0") out.negative = false;
  return out;
}

}  // namespace

std::expected<BigDecimal, ColumnError> decimal38_integer_column(const DbRow& row, std::size_t index) {
  const auto value = db_row_get<kinds::Decimal>(row, index);
  if (!value) return std::unexpected(value.error());
  return integer_part(*value, index);
}

}  // namespace kvq::market_data
