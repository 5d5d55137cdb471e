#pragma once
// The range rule that configuration validation applies to decimals.
#include <optional>
#include <string>
#include <vector>

#include "kvq/core/validation.hpp"
#include "kvq/decimal/decimal.hpp"

namespace kvq::decimal {

// Nothing when `value` lies within [lower, upper] (missing bounds are the most
// negative and the largest finite doubles) or is NaN; otherwise "lower than {}" or
// "greater than {}" with the bound in plain shortest form.
std::optional<std::string> validate_decimal_range(const Decimal& value, std::optional<double> lower,
                                                  std::optional<double> upper);

void validate_decimal_non_negative(const Decimal& value, const core::PathProvider& parent,
                                   core::ValidationReport& report);
void validate_decimal_list_non_negative(const std::vector<Decimal>& values, const core::PathProvider& parent,
                                        core::ValidationReport& report);

}  // namespace kvq::decimal
