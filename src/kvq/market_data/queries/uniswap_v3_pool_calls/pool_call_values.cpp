#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call_values.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kvq/serial/read_context.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::market_data {
namespace {

using serial::Kind;
using serial::Value;
using wideint::I256;
using wideint::U256;

serial::Error value_error(std::string text) { return serial::errors::custom(std::move(text)); }

// Whether the JSON model holds `v` as a double: an integer wider than 64 bits.
bool held_as_double(const Value& v) {
  constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
  return (v.kind() == Kind::UInt && v.as_uint() > kU64Max) || (v.kind() == Kind::NegInt && v.as_negint() < kI64Min);
}

// JSON numbers are held as 64-bit integers when they fit and as doubles otherwise: a
// wider integer of the value model is judged as the double it would be.
Value as_json_number(const Value& v) { return held_as_double(v) ? Value::floating(v.to_double()) : v; }

serial::Error value_type_error(const Value& v, std::string_view expected) {
  return serial::ReadContext(false).invalid_type(as_json_number(v), expected);
}

// Each character's digit value in the bases up to 36 (letters in either case), -1 for
// a character that is no digit: looked up, as a call's texts hold many digits.
constexpr std::array<std::int8_t, 256> kRadixDigits = [] {
  std::array<std::int8_t, 256> digits{};
  digits.fill(-1);
  for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 26; ++i) {
    digits['a' + i] = static_cast<std::int8_t>(10 + i);
    digits['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return digits;
}();

int radix_digit(char c) { return kRadixDigits[static_cast<unsigned char>(c)]; }

// Whether the eight characters at `p` are all decimal digits, and if so their number
// in `out` (the first in the word's low byte): each step joins neighbouring groups
// of the one word.
bool eight_digits(const char* p, std::uint64_t& out) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  // Digits are 0x30 to 0x39: their high halves are 3, and adding 6 keeps them 3.
  if (((word & kHigh) | (((word + 0x0606060606060606) & kHigh) >> 4)) != 0x3333333333333333) return false;
  word -= 0x3030303030303030;
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
  out = (word * 10000 + (word >> 32)) & 0xFFFFFFFF;
  return true;
}

// The most digits of `base` whose number always fits 64 bits.
unsigned digits_per_chunk(unsigned base) {
  switch (base) {
    case 16: return 15;
    case 10: return 19;
    case 8: return 21;
    default: return 63;
  }
}

// The unsigned part of the text grammar: base prefix, digits, underscores. Digits are
// gathered into 64-bit chunks, each folded into the value with one wide product. A
// value grows with every digit, so one that overflows with a chunk overflowed at one
// of its digits: folding what is gathered before reporting a bad digit keeps the
// first fault of the text the one reported.
std::expected<U256, std::string> parse_magnitude(std::string_view text) {
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    const char p = static_cast<char>(text[1] | 0x20);
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
    if (base != 10) text.remove_prefix(2);
  }
  const unsigned chunk_digits = digits_per_chunk(base);
  U256 value;
  std::uint64_t chunk = 0;
  std::uint64_t scale = 1;
  unsigned gathered = 0;
  const auto fold = [&] {
    const auto scaled = wideint::mul_wide(value, scale);
    const auto [sum, carry] = wideint::overflowing_add(scaled.low(), U256(chunk));
    if (!scaled.high().is_zero() || carry) return false;
    value = sum;
    chunk = 0;
    scale = 1;
    gathered = 0;
    return true;
  };
  const auto too_large = [] { return std::unexpected(std::string("the value is too large to fit the target type")); };
  for (std::size_t i = 0; i < text.size();) {
    // Decimal digits eight at a time where a chunk has room for them: the chunks
    // fold at the same places as digit by digit.
    std::uint64_t eight = 0;
    if (base == 10 && gathered + 8 <= chunk_digits && text.size() - i >= 8 && eight_digits(text.data() + i, eight)) {
      chunk = chunk * 100'000'000 + eight;
      scale *= 100'000'000;
      i += 8;
      if ((gathered += 8) == chunk_digits && !fold()) return too_large();
      continue;
    }
    const char c = text[i++];
    if (c == '_') continue;
    const int d = radix_digit(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) {
      if (!fold()) return too_large();
      if (d < 0) return std::unexpected(fmt::format("invalid digit: {}", c));
      return std::unexpected(fmt::format("digit {} is out of range for base {}", d, base));
    }
    chunk = chunk * base + static_cast<unsigned>(d);
    scale *= base;
    if (++gathered == chunk_digits && !fold()) return too_large();
  }
  if (!fold()) return too_large();
  return value;
}

// The unsigned rule at a width of `bytes` (16 or 32).
std::expected<U256, serial::Error> deserialize_unsigned(const Value& v, unsigned bytes) {
  const auto expected = [bytes] { return fmt::format("a {} byte hex string", bytes); };
  if (v.kind() == Kind::UInt && !held_as_double(v)) return U256::from_u128(v.as_uint());
  if (v.kind() != Kind::Text) return std::unexpected(value_type_error(v, expected()));
  if (v.as_text() == "0x0") return U256();
  auto magnitude = parse_magnitude(v.as_text());
  if (!magnitude || magnitude->bit_width() > 8 * bytes)
    return std::unexpected(serial::ReadContext(false).invalid_value(v, expected()));
  return *magnitude;
}

}  // namespace

std::expected<I256, std::string> parse_i256_text(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  auto magnitude = parse_magnitude(text);
  if (!magnitude) return std::unexpected(std::move(magnitude.error()));
  if (*magnitude > (negative ? U256::pow2(255) : U256::pow2(255) - 1))
    return std::unexpected(std::string("number does not fit in the integer size"));
  const I256 value = I256::from_bits(*magnitude);
  return negative ? -value : value;
}

std::expected<I256, serial::Error> deserialize_i256_from_json_value(const Value& v) {
  if (!held_as_double(v)) {
    if (v.kind() == Kind::UInt) return I256::from_i128(static_cast<wideint::i128>(v.as_uint()));
    if (v.kind() == Kind::NegInt) return I256::from_i128(v.as_negint());
  }
  if (v.kind() != Kind::Text) return std::unexpected(value_type_error(v, "a 256 bit signed integer"));
  auto parsed = parse_i256_text(v.as_text());
  if (!parsed) return std::unexpected(value_error(std::move(parsed.error())));
  return *parsed;
}

std::expected<wideint::I24, serial::Error> deserialize_i24(const Value& v) {
  auto wide = deserialize_i256_from_json_value(v);
  if (!wide) return std::unexpected(std::move(wide.error()));
  if (*wide < I256(wideint::I24::MIN_VALUE)) return std::unexpected(value_error("Invalid underflow value for I24"));
  if (*wide > I256((1 << 24) - 1)) return std::unexpected(value_error("Invalid overflow value for I24"));
  return wideint::I24::from_pattern(static_cast<std::uint32_t>(wide->bits().low64()));
}

std::expected<bool, serial::Error> deserialize_zero_for_one(const Value& v) {
  if (v.kind() == Kind::Bool) return v.as_bool();
  if (v.kind() == Kind::UInt && v.as_uint() <= 255) {
    if (v.as_uint() > 1) return std::unexpected(value_error("Invalid value for zero_for_one: must be 0 or 1"));
    return v.as_uint() == 1;
  }
  return std::unexpected(serial::errors::untagged_no_match("ZeroForOneHelper"));
}

std::expected<wideint::u128, serial::Error> deserialize_u128(const Value& v) {
  auto value = deserialize_unsigned(v, 16);
  if (!value) return std::unexpected(std::move(value.error()));
  return value->low128();
}

std::expected<U256, serial::Error> deserialize_u256(const Value& v) { return deserialize_unsigned(v, 32); }

std::expected<std::optional<core::EthAddr>, serial::Error> deserialize_recipient(const Value& v) {
  core::EthAddr::Bytes bytes{};
  if (v.is_null()) return std::nullopt;
  if (v.is_array()) {
    const auto items = v.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i == bytes.size()) return std::unexpected(serial::errors::invalid_length(i + 1, "exactly 20 bytes"));
      const Value n = as_json_number(items[i]);
      if (n.kind() != Kind::UInt && n.kind() != Kind::NegInt) return std::unexpected(value_type_error(n, "u8"));
      if (n.kind() == Kind::NegInt || n.as_uint() > 255)
        return std::unexpected(serial::ReadContext(false).invalid_value(n, "u8"));
      bytes[i] = static_cast<std::uint8_t>(n.as_uint());
    }
    if (items.size() < bytes.size())
      return std::unexpected(serial::errors::invalid_length(items.size(), "exactly 20 bytes"));
    return core::EthAddr(bytes);
  }
  if (!v.is_text())
    return std::unexpected(
        value_type_error(v, "20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes"));
  std::string_view text = v.as_text();
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::unexpected(value_error("odd number of digits"));
  if (text.size() != 2 * bytes.size()) return std::unexpected(value_error("invalid string length"));
  // A byte from each pair of digits; a character that is no hex digit reported by
  // its position, the first of the pair before the second.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto high = static_cast<unsigned>(radix_digit(text[2 * i]));
    const auto low = static_cast<unsigned>(radix_digit(text[2 * i + 1]));
    if (high > 15 || low > 15) {
      const std::size_t at = high > 15 ? 2 * i : 2 * i + 1;
      return std::unexpected(value_error(fmt::format("invalid character '{}' at position {}", text[at], at)));
    }
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return core::EthAddr(bytes);
}

}  // namespace kvq::market_data
