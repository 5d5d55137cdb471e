#pragma once
// ABI words as the JSON values of decoded arguments. Each type reads only its bytes
// of the 32-byte word (bytes numbered 0 to 31 from the start) and ignores the rest,
// with no test of padding or sign extension:
//   address  12–31 → "0x" and 40 lower-case digits
//   int24    29–31 → signed decimal text        uint128 16–31 → decimal text
//   bool     0–31  → true when any bit is set   int256  0–31  → signed decimal text
//   uint160  12–31 → decimal text               uint256 0–31  → decimal text
#include <span>
#include <string_view>
#include <utility>

#include "kvq/serial/value.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::market_data {

// The bytes `first`..31 of a 32-byte word, big-endian.
wideint::U256 word_bits(std::string_view word, std::size_t first);

serial::Value address_json(std::string_view word);
serial::Value int24_json(std::string_view word);
serial::Value uint128_json(std::string_view word);
serial::Value bool_json(std::string_view word);
serial::Value int256_json(std::string_view word);
serial::Value uint160_json(std::string_view word);
serial::Value uint256_json(std::string_view word);

// Whether a word is the canonical encoding of its type: the unused high bytes zero
// (address, uint128, uint160) or the sign extension of the value (int24); any word
// is canonical for int256 and uint256.
bool canonical_word(std::string_view type, std::string_view word);

// The decoded-arguments object: one member per (name, value) pair, keys sorted.
// `names` and `values` must have one entry each per argument (a broken invariant
// otherwise).
serial::Value arguments_object(std::span<const std::string_view> names, std::span<serial::Value> values);

}  // namespace kvq::market_data
