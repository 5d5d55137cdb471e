// Text forms of the wide integers: decimal and hexadecimal output, parsing, streams.
#include <ostream>
#include <string>

#include "kvq/wideint/conversion_error.hpp"
#include "kvq/wideint/division.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {
namespace {

// The largest power of ten that fits 64 bits, so a remainder by it is one limb holding up to 19
// decimal digits.
constexpr std::uint64_t TEN_POW_19 = 10'000'000'000'000'000'000ULL;

// Gives -1 for a character that is not a digit of the base; letters count only in base 16.
int digit_value(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v;
}

}  // namespace

std::string ConversionError::message() const {
  return "value does not fit in " + std::to_string(target_bits) + " bits";
}

std::optional<U256> U256::from_string(std::string_view text) {
  unsigned base = 10;
  // A bare "0x" stays in base 10 and is then rejected at its "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  U256 value;
  for (char c : text) {
    const int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    // The product is formed at 512 bits, so a non-zero high half reveals an overflow that a
    // 256-bit product would wrap away.
    const U512 scaled = mul_wide(value, U256(base));
    if (!scaled.high().is_zero()) return std::nullopt;
    // The digit can still overflow: 2^256 - 1 ends in 5, so after its other digits a 5 fits and a
    // 6 carries.
    const auto [sum, carry] = overflowing_add(scaled.low(), U256(static_cast<std::uint64_t>(d)));
    if (carry) return std::nullopt;
    value = sum;
  }
  return value;
}

std::optional<I256> I256::from_string(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::optional<U256> magnitude = U256::from_string(text);
  if (!magnitude) return std::nullopt;
  // The negative side reaches one further: a magnitude of 2^255 is accepted after "-", and its
  // wrapping negation is the bit pattern of min().
  const U256 limit = negative ? U256::pow2(255) : U256::pow2(255) - 1;
  if (*magnitude > limit) return std::nullopt;
  return from_bits(negative ? -*magnitude : *magnitude);
}

// The digits go from the end of a buffer that holds the widest value (2^256 - 1 has 78)
// and into the string at once, rather than growing it a character at a time.
std::string to_string(const U256& value) {
  if (value.is_zero()) return "0";
  char digits[78];
  char* const end = digits + sizeof digits;
  char* first = end;
  U256 rest = value;
  while (!rest.is_zero()) {
    const U256DivMod qr = divmod(rest, U256(TEN_POW_19));
    std::uint64_t chunk = qr.rem.low64();
    rest = qr.quot;
    // While higher digits remain, a chunk is written with all 19 digits, zeros included; the
    // topmost chunk stops at its leading digit. For 10^19 the first pass writes 19 zeros and the
    // second a "1".
    for (int i = 0; i < 19 && (chunk != 0 || !rest.is_zero()); ++i) {
      *--first = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  return std::string(first, end);
}

std::string to_hex(const U256& value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  if (value.is_zero()) return "0";
  // Rounded up to whole hexadecimal digits: 9 bits take 3, so no leading zero appears.
  const unsigned nibbles = (value.bit_width() + 3) / 4;
  std::string out(nibbles, '0');
  for (unsigned at = 0; at < nibbles; ++at) {
    const unsigned nibble = nibbles - 1 - at;
    // Limbs are little-endian with 16 digits each, so nibble 17 is bits 4 to 7 of limbs[1].
    out[at] = DIGITS[(value.limbs[nibble / 16] >> (4 * (nibble % 16))) & 0xF];
  }
  return out;
}

std::string to_string(const I256& value) {
  if (!value.is_negative()) return to_string(value.bits());
  // The unsigned magnitude also holds 2^255, so min() needs no special case.
  std::string text = to_string(value.unsigned_abs());
  text.insert(text.begin(), '-');
  return text;
}

std::ostream& operator<<(std::ostream& out, const U256& value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, const U160& value) { return out << to_string(value.value()); }
std::ostream& operator<<(std::ostream& out, const I256& value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, I24 value) { return out << value.value(); }

}  // namespace kvq::wideint
