#pragma once
// Values from their texts, for tests that write times, decimals, addresses and the
// two tokens' hex addresses as text.
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::market_data::testing {

inline constexpr std::string_view kWethHex = "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2";
inline constexpr std::string_view kUsdcHex = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48";

inline sim::UtcTime at(std::string_view text) { return *sim::parse_rfc3339(text); }
inline BigDecimal dec(std::string_view text) { return *BigDecimal::parse(text, serial::Secrets::none()); }
inline core::EthAddr addr(std::string_view text) { return core::EthAddress::from_str(text)->to_bytes(); }

}  // namespace kvq::market_data::testing
