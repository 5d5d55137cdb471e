/*
 * Converts the fixed-width integers between serial values and their held types. Reading goes
 * through read_integer, which chooses the attempts by the kind of value; an attempt yields a U256
 * magnitude bounded by the width, which uint_of or int_of then narrows. Unsigned values are
 * written as "0x" text or big-endian bytes and signed ones as decimal text, forms the readers take
 * back.
 */
#include <string>

#include "kvq/base/try.hpp"
#include "kvq/serial/schema.hpp"
#include "kvq/sim/int_text.hpp"
#include "kvq/sim/sim_int.hpp"
#include "kvq/sim/sim_uint.hpp"

namespace kvq::serial {
namespace {

using wideint::U256;

Error invalid_number(std::string_view text) { return errors::custom("Invalid number: " + std::string(text)); }

// A magnitude read without a sign, at most `max`.
using MagnitudeRule = std::optional<U256> (*)(std::string_view, const U256&);

// The three alternatives every integer field tries: a number (printed, then read
// by the exponent rule, no fallback), text read plainly, then text read with an
// exponent. `plain` and `exponent` return the value or nothing.
template <class T, class Plain, class Exponent, class Bytes>
std::expected<T, Error> read_integer(Reader& r, std::string_view parser, Plain plain, Exponent exponent, Bytes bytes) {
  auto found = KVQ_TRY(r.scalar());
  const Value& v = *found;
  // Bytes that the callback declines are not an error yet; they fall through to the tests below.
  if (v.kind() == Kind::Bytes) {
    if (auto x = bytes(v.as_text())) return *x;
  }
  if (v.is_number()) {
    const std::string text = sim::number_text(v);
    if (auto x = exponent(text)) return *x;
    return std::unexpected(r.at(invalid_number(text), v));
  }
  if (v.is_text()) {
    const std::string_view text = v.as_text();
    // Plain comes first so that "0x1e5" is hexadecimal 485, not 1 × 10^5. In "1e3" the "e" is
    // digit 14, bad in decimal, so the exponent rule then gives 1000.
    if (auto x = plain(text)) return *x;
    if (auto x = exponent(text)) return *x;
    return std::unexpected(r.at(invalid_number(text), v));
  }
  return std::unexpected(r.at(errors::untagged_no_match(parser), v));
}

Value object_of(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Value out = Value::object();
  for (const auto& [k, x] : members) out.insert(k, x);
  return out;
}

Value integer_or_text(Value number, std::string_view pattern) {
  return object_of({{"oneOf", Value::array({std::move(number), object_of({{"type", Value::text("string")},
                                                                          {"pattern", Value::text(pattern)}})})}});
}

// x must already fit the width: low128 keeps only the low bits, and the result of try_from is
// dereferenced without a test. The readers ensure this through `max` or the byte count.
template <unsigned Bits>
sim::SimUint<Bits> uint_of(const U256& x) {
  if constexpr (Bits == 128)
    return {x.low128()};
  else
    return {*wideint::U160::try_from(x)};
}

template <unsigned Bits>
U256 wide(const sim::SimUint<Bits>& x) {
  if constexpr (Bits == 128)
    return U256::from_u128(x.value);
  else
    return x.value;
}

template <unsigned Bits>
std::optional<sim::SimInt<Bits>> int_of(const U256& magnitude, bool negative) {
  const U256 limit = U256::pow2(Bits - 1);
  // Two's complement has one more negative value than positive: for 24 bits the limit is 8388608,
  // so -8388608 passes while 8388608 fails.
  if (negative ? magnitude > limit : magnitude >= limit) return std::nullopt;
  // Negation wraps modulo 2^256, so -5 has the low 32 bits 0xFFFFFFFB and "-0" becomes 0.
  const U256 bits = negative ? -magnitude : magnitude;
  if constexpr (Bits == 24)
    return sim::SimInt<Bits>{wideint::I24::from_pattern(static_cast<std::uint32_t>(bits.low64()))};
  else
    return sim::SimInt<Bits>{wideint::I256::from_bits(bits)};
}

}  // namespace

template <unsigned Bits>
std::expected<sim::SimUint<Bits>, Error> Codec<sim::SimUint<Bits>>::read(Reader& r) {
  // Static, so the lambdas below use it without a capture and it is computed once per width.
  static const U256 max = sim::width_max(Bits);
  auto rule = [](MagnitudeRule read) {
    return [read](std::string_view text) -> std::optional<sim::SimUint<Bits>> {
      auto x = read(text, max);
      if (!x) return std::nullopt;
      return uint_of<Bits>(*x);
    };
  };
  // The binary formats' form: the big-endian bytes of the full width.
  auto big_endian = [](std::string_view bytes) -> std::optional<sim::SimUint<Bits>> {
    // Exactly 16 bytes for 128 bits or 20 for 160; shorter input is not padded.
    if (bytes.size() != Bits / 8) return std::nullopt;
    U256 value;
    // The unsigned cast keeps bytes from 0x80 up from turning negative where char is signed. The
    // bytes 01 02 at the end add 1 × 256 + 2 = 258.
    for (char c : bytes) value = (value << 8) + U256(static_cast<std::uint8_t>(c));
    return uint_of<Bits>(value);
  };
  return read_integer<sim::SimUint<Bits>>(r, "UintParser", rule(&sim::read_radix), rule(&sim::read_with_exponent),
                                          big_endian);
}

template <unsigned Bits>
Value Codec<sim::SimUint<Bits>>::write(const sim::SimUint<Bits>& x, const WriteContext& w) {
  const U256 value = wide(x);
  if (w.human_readable) return Value::text("0x" + wideint::to_hex(value));
  std::string bytes(Bits / 8, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The top byte goes first: for 128 bits, i = 0 shifts by 120 and i = 15 by 0. Leading zero
    // bytes stay, since the reader requires the full width.
    const std::size_t shift = 8 * (bytes.size() - 1 - i);
    bytes[i] = static_cast<char>((value >> static_cast<unsigned>(shift)).low64() & 0xFF);
  }
  return Value::bytes(bytes);
}

template <unsigned Bits>
Value Codec<sim::SimUint<Bits>>::schema(SchemaGenerator& g) {
  // The width is part of the name, so each width has its own definition.
  const std::string name = "SimUint" + std::to_string(Bits);
  return g.definition_reference(name, name, [](SchemaGenerator&) {
    return integer_or_text(object_of({{"type", Value::text("number")}, {"minimum", Value::floating(0.0)}}),
                           "^(0x[0-9a-fA-F_]+|[0-9][0-9_]*((e|E)[0-9][0-9_]*)?)$");
  });
}

template <unsigned Bits>
std::expected<sim::SimInt<Bits>, Error> Codec<sim::SimInt<Bits>>::read(Reader& r) {
  // This bound is the unsigned width; the signed range is left to int_of, which knows the sign.
  // For 24 bits "8388608" passes here and fails there.
  static const U256 max = sim::width_max(Bits);
  // An optional sign, then the radix rule.
  auto plain = [](std::string_view text) -> std::optional<sim::SimInt<Bits>> {
    // The sign stands before the prefix: "-0x10" is -16, while in "0x-10" the "-" is a bad digit.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    auto magnitude = sim::read_radix(text, max);
    if (!magnitude) return std::nullopt;
    return int_of<Bits>(*magnitude, negative);
  };
  // An optional "-" (no "+"), then the exponent rule.
  auto exponent = [](std::string_view text) -> std::optional<sim::SimInt<Bits>> {
    // A "+" is left for read_radix to reject, so "+5" is read by the plain rule but "+1e3" by
    // neither.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    auto magnitude = sim::read_with_exponent(text, max);
    if (!magnitude) return std::nullopt;
    return int_of<Bits>(*magnitude, negative);
  };
  // Signed values have no byte form, in line with write, which gives text in every format.
  auto no_bytes = [](std::string_view) { return std::optional<sim::SimInt<Bits>>(); };
  return read_integer<sim::SimInt<Bits>>(r, "IntParser", plain, exponent, no_bytes);
}

template <unsigned Bits>
Value Codec<sim::SimInt<Bits>>::write(const sim::SimInt<Bits>& x, const WriteContext&) {
  if constexpr (Bits == 24)
    return Value::text(std::to_string(x.value.value()));
  else
    return Value::text(wideint::to_string(x.value));
}

template <unsigned Bits>
Value Codec<sim::SimInt<Bits>>::schema(SchemaGenerator& g) {
  const std::string name = "SimInt" + std::to_string(Bits);
  return g.definition_reference(name, name, [](SchemaGenerator&) {
    return integer_or_text(object_of({{"type", Value::text("integer")}}), "^-?[0-9][0-9_]*((e|E)[0-9][0-9_]*)?$");
  });
}

// The member templates are defined in this .cpp, so other sources can link only to the widths
// instantiated here. A new width also needs its own branch in the helpers whose `else` assumes 160
// or 256 bits.
template struct Codec<sim::SimUint<128>>;
template struct Codec<sim::SimUint<160>>;
template struct Codec<sim::SimInt<24>>;
template struct Codec<sim::SimInt<256>>;

}  // namespace kvq::serial
