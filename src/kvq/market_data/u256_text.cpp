#include "kvq/market_data/u256_text.hpp"

#include <cstdint>

#include "kvq/wideint/division.hpp"

namespace kvq::market_data {
namespace {

enum class DigitsError : std::uint8_t { InvalidDigit, Overflow };

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// The largest value that can take one more digit in `base` without overflowing.
const wideint::U256& multiply_limit(unsigned base) {
  static const wideint::U256 limits[] = {
      wideint::U256::max() / wideint::U256(2), wideint::U256::max() / wideint::U256(8),
      wideint::U256::max() / wideint::U256(10), wideint::U256::max() / wideint::U256(16)};
  return limits[base == 2 ? 0 : base == 8 ? 1 : base == 10 ? 2 : 3];
}

// Most significant digit first; the product is checked before it is formed.
std::expected<wideint::U256, DigitsError> accumulate(std::string_view digits, unsigned base) {
  const wideint::U256& limit = multiply_limit(base);
  wideint::U256 value;
  for (const char c : digits) {
    if (c == '_') continue;
    const int d = digit_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::unexpected(DigitsError::InvalidDigit);
    if (value > limit) return std::unexpected(DigitsError::Overflow);
    const wideint::U256 shifted = value * wideint::U256(base);
    const wideint::U256 next = shifted + wideint::U256(static_cast<std::uint64_t>(d));
    if (next < shifted) return std::unexpected(DigitsError::Overflow);
    value = next;
  }
  return value;
}

}  // namespace

std::optional<wideint::U256> parse_u256_radix_text(std::string_view text) {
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
