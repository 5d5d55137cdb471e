/*
 * Reads a count from an integer, a float or text into 64 bits without ever rounding or wrapping.
 * Each form either yields an exact value or leaves the result empty, and the codec's reader turns
 * an empty result into one invalid-value error. Text goes through digit parsing and a checked
 * power of ten.
 */
#include "kvq/sim/uint_amount.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "kvq/base/try.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::sim {
namespace {

constexpr std::uint32_t kMaxExponent = 31;

// Decimal digits only, at least one, into `out` when the value fits in `max`.
template <class T>
bool read_digits(std::string_view digits, T max, T& out) {
  if (digits.empty()) return false;
  T value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<T>(c - '0');
    // Tested before multiplying, so the product cannot wrap. With the 64-bit maximum and value
    // 1844674407370955161, a next digit of 5 passes, while 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (max - d) / 10) return false;
    value = static_cast<T>(value * 10 + d);
  }
  out = value;
  return true;
}

// 10^exponent by repeated squaring; nothing on overflow.
std::optional<std::uint64_t> power_of_ten(std::uint32_t exponent) {
  std::uint64_t result = 1;
  std::uint64_t base = 10;
  while (true) {
    if (exponent & 1U) {
      if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
    }
    exponent >>= 1U;
    // Returning before the next squaring matters: for exponent 19 the base ends at 10^16, whose
    // square would overflow although 10^19 itself fits.
    if (exponent == 0) return result;
    if (__builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint64_t> uint_amount_from_text(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c != '_') kept.push_back(c);
  const std::string_view s = kept;
  const std::size_t letter = s.find_first_of("eE");
  std::uint64_t mantissa = 0;
  // Without a letter, `substr` takes the whole text; with a leading one, the mantissa is empty and
  // refused.
  if (!read_digits(s.substr(0, letter), std::numeric_limits<std::uint64_t>::max(), mantissa)) return std::nullopt;
  if (letter == std::string_view::npos) return mantissa;
  std::uint32_t exponent = 0;
  if (!read_digits(s.substr(letter + 1), std::numeric_limits<std::uint32_t>::max(), exponent)) return std::nullopt;
  if (exponent > kMaxExponent) return std::nullopt;
  const auto power = power_of_ten(exponent);
  std::uint64_t product = 0;
  // "12e6" gives mantissa 12 and power 1000000, so 12000000.
  if (!power || __builtin_mul_overflow(mantissa, *power, &product)) return std::nullopt;
  return product;
}

}  // namespace kvq::sim

namespace kvq::serial {
namespace {

constexpr std::string_view kAmountExpected = "a Decimal type representing a fixed-point number";
// 2^64: the first float past the range. A float conversion would saturate it to
// the largest value, which converts back to the same float, so the range is
// checked on the float itself.
constexpr double kTwoToThe64 = 18446744073709551616.0;

std::optional<std::uint64_t> whole_float(double x) {
  // The negated range test also refuses NaN, which fails both comparisons. It must precede the
  // cast, which is undefined for a float outside the range.
  if (!(x >= 0.0 && x < kTwoToThe64) || std::trunc(x) != x) return std::nullopt;
  return static_cast<std::uint64_t>(x);
}

}  // namespace

std::expected<sim::UIntAmount, Error> Codec<sim::UIntAmount>::read(Reader& r) {
  const Value* v = KVQ_TRY(r.scalar());
  std::optional<std::uint64_t> x;
  switch (v->kind()) {
    case Kind::UInt:
      if (v->as_uint() <= std::numeric_limits<std::uint64_t>::max()) x = static_cast<std::uint64_t>(v->as_uint());
      break;
    // Leaves `x` empty, so a negative integer is reported as an invalid value, not an invalid
    // type.
    case Kind::NegInt: break;
    case Kind::Float: x = whole_float(v->as_float()); break;
    case Kind::Text: x = sim::uint_amount_from_text(v->as_text()); break;
    default: return std::unexpected(r.invalid_type(*v, kAmountExpected));
  }
  if (!x) return std::unexpected(r.invalid_value(*v, kAmountExpected));
  return sim::UIntAmount{*x};
}

Value Codec<sim::UIntAmount>::schema(SchemaGenerator& g) {
  return g.definition_reference("UIntAmount", "UIntAmount", [](SchemaGenerator& inner) {
    Value text = Value::object();
    text.insert("type", Value::text("string"));
    // The pattern checks form, not size: "1e20" matches, yet the reader refuses it as too large.
    text.insert("pattern", Value::text("^[0-9][0-9_]*((e|E)[0-9][0-9_]*)?$"));
    Value out = Value::object();
    out.insert("oneOf", Value::array({Codec<std::uint64_t>::schema(inner), std::move(text)}));
    return out;
  });
}

}  // namespace kvq::serial
