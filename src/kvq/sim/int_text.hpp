#pragma once
// The text rules of the fixed-width integers that documents and pool payloads write
// as numbers or as text: radix prefixes, "_" separators and a decimal exponent.
#include <optional>
#include <string>
#include <string_view>

#include "kvq/serial/value.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::sim {

// An unsigned integer up to `max`: "0x"/"0X" hexadecimal, "0o"/"0O" octal, "0b"/"0B"
// binary, else decimal; every "_" is skipped; letters of either case are digits
// 10..35; text without digits is 0. Nothing for a bad digit or a value above `max`.
std::optional<wideint::U256> read_radix(std::string_view text, const wideint::U256& max);

// "mantissa[e|E exponent]" after every "_" is removed, both parts read by
// read_radix; mantissa × 10^exponent, nothing when a step exceeds `max`.
std::optional<wideint::U256> read_with_exponent(std::string_view text, const wideint::U256& max);

// A number as a JSON writer prints it, the text the integer readers judge: integers
// of the 64-bit ranges as their digits, anything else as the shortest float text.
std::string number_text(const serial::Value& number);

// 2^bits - 1, for bits of 1..256.
wideint::U256 width_max(unsigned bits);

}  // namespace kvq::sim
