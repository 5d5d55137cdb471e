#pragma once
// Addresses as Python hands them in: an optional lower-case "0x", then exactly 40
// hexadecimal digits in either case; the checksum case is not tested.
#include <optional>
#include <string_view>

#include "kvq/core/eth_address.hpp"

namespace kvq::python {

std::optional<core::EthAddr> parse_eth_addr_text(std::string_view text);

// The parser's text for a refused address, as ParseAddrError carries it.
inline constexpr const char* kAddrParseFailed = "field `0` parse failed.";

}  // namespace kvq::python
