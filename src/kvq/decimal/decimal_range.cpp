/*
 * Checks decimals against inclusive bounds, comparing as doubles, and words the failures. An empty
 * result means the value is accepted; the non-negative checks build on this and add each message
 * to the report under the value's path.
 */
#include "kvq/decimal/decimal_range.hpp"

#include <charconv>
#include <limits>

namespace kvq::decimal {

namespace {
// Shortest text that reads back as `value`, positional, never an exponent.
std::string plain_double(double value) {
  // Holds any finite double in fixed form: at most 309 digits before the point, or 324 places
  // after it, plus a sign. to_chars writes no terminator, hence the string built from result.ptr.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}
}  // namespace

std::optional<std::string> validate_decimal_range(const Decimal& value, std::optional<double> lower,
                                                  std::optional<double> upper) {
  if (value.is_nan()) return std::nullopt;
  // A missing bound becomes the extreme finite double, which no decimal reaches, so that side
  // never fails.
  const double low = lower.value_or(std::numeric_limits<double>::lowest());
  const double high = upper.value_or(std::numeric_limits<double>::max());
  const double v = value.to_f64();
  // With a lower bound of 0, -0.5 gives "lower than 0", while 0 and -0 pass.
  if (low > v) return "lower than " + plain_double(low);
  if (v > high) return "greater than " + plain_double(high);
  return std::nullopt;
}

void validate_decimal_non_negative(const Decimal& value, const core::PathProvider& parent,
                                   core::ValidationReport& report) {
  if (auto message = validate_decimal_range(value, 0.0, std::nullopt)) report.add(parent.path(), std::move(*message));
}

void validate_decimal_list_non_negative(const std::vector<Decimal>& values, const core::PathProvider& parent,
                                        core::ValidationReport& report) {
  // Does not stop at the first failure: every negative element is reported under its own index.
  for (std::size_t i = 0; i < values.size(); ++i)
    validate_decimal_non_negative(values[i], core::ChildPath(parent, i), report);
}

}  // namespace kvq::decimal
