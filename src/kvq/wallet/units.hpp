#pragma once
// Conversions between a token's raw units and whole tokens.
#include <cstdint>

#include "kvq/decimal/decimal.hpp"

namespace kvq::wallet {

// 10^decimals as a decimal; absent above 28 decimals, where it does not fit.
decimal::Decimal pow10_decimal(std::uint8_t decimals);

}  // namespace kvq::wallet
