#pragma once
// 256-bit unsigned amounts as texts give them. Digits run 0-9 then a-z in either case;
// "_" anywhere among them is skipped and no digits at all read as zero.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/wideint/uint256.hpp"

namespace kvq::market_data {

// Base 16 after "0x"/"0X", 8 after "0o"/"0O", 2 after "0b"/"0B", else base 10; nothing
// for a digit outside the base, any other character, or a value above 2^256 - 1.
std::optional<wideint::U256> parse_u256_radix_text(std::string_view text);

// Base 10 only; null gives absent. "invalid digit found in string" for a letter or any
// other character, "number too large to fit in target type" above 2^256 - 1.
std::expected<std::optional<wideint::U256>, std::string> parse_u256_decimal_text(
    const std::optional<std::string>& text);

}  // namespace kvq::market_data
