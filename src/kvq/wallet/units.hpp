#pragma once
// Conversions between a token's raw units and whole tokens.
#include <cstdint>

#include "kvq/decimal/decimal.hpp"

namespace kvq::wallet {

// 10^decimals as a decimal; absent above 28 decimals, where it does not fit.
decimal::Decimal pow10_decimal(std::uint8_t decimals);

// `amount` in whole tokens: `amount / pow10_decimal(decimals)`, the same digits and
// scale, by moving the point instead of dividing where the quotient fits exactly.
decimal::Decimal whole_units(const decimal::Decimal& amount, std::uint8_t decimals);

}  // namespace kvq::wallet
