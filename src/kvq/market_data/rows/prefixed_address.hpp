#pragma once
// Address texts that the market-data service sends and that users type: "0x"
// (lower-case x) and exactly 40 hexadecimal digits of either case.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/eth_address.hpp"

namespace kvq::market_data {

// A hexadecimal digit's value (either case), or -1.
int hex_value(char c);

// The checks run in this order: the prefix ("input string has an invalid prefix"),
// the digit count, even and then 40 ("input string has an invalid number of bytes"),
// each digit from the first ("Invalid byte {} at position {}", counted after "0x").
std::expected<core::EthAddr, std::string> parse_prefixed_address(std::string_view text);
// The same, failing as a query fails.
std::expected<core::EthAddr, ErrorChain> prefixed_address(std::string_view text);

}  // namespace kvq::market_data
