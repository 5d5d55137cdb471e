#pragma once
// UIntAmount: the unsigned 64-bit count of configuration documents (block
// numbers, block counts, frequencies, token decimals). A document may write it as
// an integer, as a float with a whole value inside the 64-bit range, or as text
// of digits with "_" separators and a decimal exponent ("1_000", "12e6").
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/serial/codec.hpp"

namespace kvq::sim {

struct UIntAmount {
  std::uint64_t value = 0;
  friend bool operator==(const UIntAmount&, const UIntAmount&) = default;
};

// The text rule: every "_" removed, then digits, optionally "e" or "E" and the
// digits of an exponent of at most 31; the value must fit in 64 bits. Nothing
// otherwise (no sign, no fraction, no radix prefix, no empty part).
std::optional<std::uint64_t> uint_amount_from_text(std::string_view text);

}  // namespace kvq::sim

namespace kvq::serial {

// A refused number or text fails with "invalid value: {found}, expected a Decimal
// type representing a fixed-point number", any other kind of value with the
// invalid-type error and the same expectation. A float of 2^64 or above is refused,
// though it would saturate to the largest value. Written as an unsigned integer.
template <>
struct Codec<sim::UIntAmount> {
  static std::expected<sim::UIntAmount, Error> read(Reader& r);
  static Value write(const sim::UIntAmount& x, const WriteContext&) { return Value::uint(x.value); }
  // Definition "UIntAmount": oneOf an unsigned 64-bit integer and digit text. The
  // text pattern asks a digit first and after the exponent letter, so a few texts
  // the reader takes ("_1", "1e_3") fail the schema.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial
