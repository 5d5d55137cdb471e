#pragma once
// A decimal from its text, for tests that write their operands as text.
#include <string_view>

#include "kvq/decimal/decimal.hpp"

namespace kvq::test {

inline decimal::Decimal d(std::string_view text) { return decimal::Decimal::from_str(text).value(); }

}  // namespace kvq::test
