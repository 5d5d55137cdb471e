#pragma once
// The readers of a typed pool call's argument values, from JSON values that come
// either from the pool ABI decoder (decimal texts, "0x" addresses, booleans) or from
// the GraphQL service (numbers or texts, zeroForOne as 0 or 1). Errors carry the
// message alone.
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/core/eth_address.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"

namespace kvq::market_data {

// One optional "-" or "+", then an optional base prefix ("0x"/"0X", "0o"/"0O",
// "0b"/"0B"; decimal without), digits of either case with "_" anywhere ignored; no
// digits at all is 0. Fails with "invalid digit: {c}", "digit {d} is out of range for
// base {b}", "the value is too large to fit the target type" (beyond 256 bits) or
// "number does not fit in the integer size".
std::expected<wideint::I256, std::string> parse_i256_text(std::string_view text);

// A JSON integer exactly, or a text by parse_i256_text; "invalid type: {}, expected a
// 256 bit signed integer" for anything else.
std::expected<wideint::I256, serial::Error> deserialize_i256_from_json_value(const serial::Value& v);

// A signed 256-bit value narrowed to a tick: below -8388608 "Invalid underflow value
// for I24", above 16777215 "Invalid overflow value for I24"; 8388608..16777215 are
// raw 24-bit patterns (16777215 is -1).
std::expected<wideint::I24, serial::Error> deserialize_i24(const serial::Value& v);

// A boolean, or an integer 0..255 that must be 0 or 1 ("Invalid value for
// zero_for_one: must be 0 or 1"); anything else "data did not match any variant of
// untagged enum ZeroForOneHelper".
std::expected<bool, serial::Error> deserialize_zero_for_one(const serial::Value& v);

// A non-negative JSON integer, "0x0", or a text by the magnitude grammar of
// parse_i256_text (no sign) that fits `bits`; "invalid value: {}, expected a {16|32}
// byte hex string" for a text that does not, "invalid type: …" for other values.
std::expected<wideint::u128, serial::Error> deserialize_u128(const serial::Value& v);
std::expected<wideint::U256, serial::Error> deserialize_u256(const serial::Value& v);

// Null is none; 40 hexadecimal digits with or without "0x", or an array of 20 integers
// 0..255, with the hexadecimal reader's texts.
std::expected<std::optional<core::EthAddr>, serial::Error> deserialize_recipient(const serial::Value& v);

}  // namespace kvq::market_data
