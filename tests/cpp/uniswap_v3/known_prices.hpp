#pragma once
// Prices and a liquidity that the known-value tests share: the square-root prices of
// ticks 0, 100 and -100, and a liquidity of 10^18.
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::known {

inline wideint::U256 u256(const char* decimal) { return *wideint::U256::from_string(decimal); }
inline wideint::U160 u160(const char* decimal) { return *wideint::U160::try_from(u256(decimal)); }

inline const wideint::U160 TICK_0 = u160("79228162514264337593543950336");
inline const wideint::U160 TICK_100 = u160("79625275426524748796330556128");
inline const wideint::U160 TICK_MINUS_100 = u160("78833030112140176575862854579");
inline constexpr wideint::u128 LIQUIDITY = 1'000'000'000'000'000'000ULL;

}  // namespace kvq::uniswap_v3::known
