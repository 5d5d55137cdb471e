/*
 * Turns text and numbers into 256-bit magnitudes bounded by the caller's `max`. read_with_exponent
 * strips the separators, splits at the exponent letter, has read_radix read both halves and
 * combines them through checked_mul, so an oversized step ends the reading. Signs are not handled:
 * a "-" is a bad digit, so callers strip it first. number_text supplies the text for values that
 * arrive as numbers.
 */
#include "kvq/sim/int_text.hpp"

#include <cstdint>
#include <limits>

#include "kvq/serial/float_text.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::sim {
namespace {

using wideint::U256;
using wideint::U512;

// The high half must be tested too: with `max` at 2^256 - 1, the low half alone would pass after
// an overflow.
std::optional<U256> checked_mul(const U256& a, const U256& b, const U256& max) {
  const U512 product = wideint::mul_wide(a, b);
  if (!product.high().is_zero() || product.low() > max) return std::nullopt;
  return product.low();
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

}  // namespace

// 2^256 does not fit in a U256, so the full width takes its own branch.
U256 width_max(unsigned bits) { return bits >= 256 ? U256::max() : U256::pow2(bits) - 1; }

std::optional<U256> read_radix(std::string_view text, const U256& max) {
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
      case 'X': base = 16; break;
      case 'o':
      case 'O': base = 8; break;
      case 'b':
      case 'B': base = 2; break;
      default: break;
    }
    // The prefix counts only as the first two characters: "0_x10" stays decimal here and fails on
    // "x", while read_with_exponent drops the "_" first and reads 16.
    if (base != 10) text.remove_prefix(2);
  }
  U256 value;
  for (char c : text) {
    if (c == '_') continue;
    const int digit = digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    // value * base + digit in one pass over the limbs: a digit is read per character,
    // so a full 256-bit product per digit would dominate long texts.
    unsigned __int128 carry = static_cast<unsigned>(digit);
    for (auto& limb : value.limbs) {
      const unsigned __int128 x = static_cast<unsigned __int128>(limb) * base + carry;
      limb = static_cast<std::uint64_t>(x);
      carry = x >> 64;
    }
    // A carry out of the top limb means overflow past 256 bits, which the wrapped `value` alone
    // may not show.
    if (carry != 0 || value > max) return std::nullopt;
  }
  return value;
}

std::optional<U256> read_with_exponent(std::string_view text, const U256& max) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text)
    if (c != '_') plain.push_back(c);
  const auto split = plain.find_first_of("eE");
  if (split == std::string::npos) return read_radix(plain, max);
  const auto mantissa = read_radix(std::string_view(plain).substr(0, split), max);
  const auto exponent = read_radix(std::string_view(plain).substr(split + 1), max);
  if (!mantissa || !exponent) return std::nullopt;
  // 10^exponent by squaring; any power beyond `max` fails, whatever the mantissa.
  U256 power(1), base(10), e = *exponent;
  bool base_fits = true;
  // For "1e3", e is 3: power becomes 10, base 100, then power 1000. e halves each round, so even a
  // huge exponent takes at most 256 rounds.
  while (!e.is_zero()) {
    if ((e.low64() & 1) != 0) {
      if (!base_fits) return std::nullopt;
      auto next = checked_mul(power, base, max);
      if (!next) return std::nullopt;
      power = *next;
    }
    e >>= 1;
    if (!e.is_zero() && base_fits) {
      auto squared = checked_mul(base, base, max);
      if (squared)
        base = *squared;
      else
        base_fits = false;  // fails only if a later bit needs it
    }
  }
  return checked_mul(*mantissa, power, max);
}

std::string number_text(const serial::Value& number) {
  using serial::Kind;
  // The range tests keep the narrowing casts exact; larger integers go through double and may lose
  // low digits.
  if (number.kind() == Kind::UInt && number.as_uint() <= std::numeric_limits<std::uint64_t>::max())
    return std::to_string(static_cast<std::uint64_t>(number.as_uint()));
  if (number.kind() == Kind::NegInt && number.as_negint() >= std::numeric_limits<std::int64_t>::min())
    return std::to_string(static_cast<std::int64_t>(number.as_negint()));
  return serial::float_json(number.to_double());
}

}  // namespace kvq::sim
