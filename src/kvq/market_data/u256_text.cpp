/*
 * Reads unsigned 256-bit integers from text, with a radix prefix or as plain decimal. Both parsers
 * run accumulate, which stops at the first invalid digit or overflow; one turns either failure
 * into an absent value, the other into a message.
 */
#include "kvq/market_data/u256_text.hpp"

#include <cstdint>

namespace kvq::market_data {
namespace {

enum class DigitsError : std::uint8_t { InvalidDigit, Overflow };

// Letters beyond the base still get a value, and accumulate rejects them by range: 'g' is 16, too
// large for base 16.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// value * base + digit, or nothing when it does not fit 256 bits.
std::optional<wideint::U256> times_plus(const wideint::U256& value, unsigned base, unsigned digit) {
  wideint::U256 out;
  // The limbs run from least to most significant, and 128 bits hold each product plus its carry. A
  // limb of 2^64 - 1 times 16 plus 15 is 2^68 - 1, which stores 2^64 - 1 and carries 15. A carry
  // left after the fourth limb is the overflow.
  unsigned __int128 carry = digit;
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned __int128 x = static_cast<unsigned __int128>(value.limbs[i]) * base + carry;
    out.limbs[i] = static_cast<std::uint64_t>(x);
    carry = x >> 64;
  }
  if (carry != 0) return std::nullopt;
  return out;
}

// Most significant digit first.
std::expected<wideint::U256, DigitsError> accumulate(std::string_view digits, unsigned base) {
  wideint::U256 value;
  for (const char c : digits) {
    // Underscores are skipped wherever they stand, so "1_000" reads as 1000.
    if (c == '_') continue;
    const int d = digit_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::unexpected(DigitsError::InvalidDigit);
    auto next = times_plus(value, base, static_cast<unsigned>(d));
    if (!next) return std::unexpected(DigitsError::Overflow);
    value = *next;
  }
  return value;
}

}  // namespace

std::optional<wideint::U256> parse_u256_radix_text(std::string_view text) {
  unsigned base = 10;
  // "0x1F" loses its prefix and gives 1 * 16 + 15 = 31. A leading zero alone does not change the
  // base: "0755" is decimal 755.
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
    if (base != 10) text.remove_prefix(2);
  }
  auto value = accumulate(text, base);
  if (!value) return std::nullopt;
  return *value;
}

std::expected<std::optional<wideint::U256>, std::string> parse_u256_decimal_text(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = accumulate(*text, 10);
  if (!value)
    return std::unexpected(value.error() == DigitsError::Overflow ? "number too large to fit in target type"
                                                                  : "invalid digit found in string");
  return *value;
}

}  // namespace kvq::market_data
