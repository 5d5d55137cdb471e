/*
 * Reads a decimal from a document scalar and describes the accepted forms as a schema. The reader
 * hands out one scalar and a switch on its kind picks the conversion: integers within 64 bits stay
 * exact, wider ones and floats go through a double, and text goes to the decimal parser. Other
 * kinds are a type error, while text that does not parse is a value error.
 */
#include "kvq/decimal/decimal_codec.hpp"

#include <cstdint>
#include <limits>

#include "kvq/base/try.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {

using decimal::Decimal;

std::expected<Decimal, Error> Codec<Decimal>::read(Reader& r) {
  auto found = KVQ_TRY(r.scalar());
  return from_scalar(*found, r);
}

std::expected<Decimal, Error> Codec<Decimal>::from_scalar(const Value& v, const Reader& r) {
  switch (v.kind()) {
    case Kind::UInt:
      // Integers beyond 64 bits come only from documents that would read them as
      // floating point.
      if (v.as_uint() <= std::numeric_limits<std::uint64_t>::max())
        return Decimal::from_u64(static_cast<std::uint64_t>(v.as_uint()));
      return Decimal::from_f64(v.to_double());
    case Kind::NegInt:
      // The bound itself is included: -9223372036854775808 converts exactly, and
      // -9223372036854775809 takes the double route below.
      if (v.as_negint() >= std::numeric_limits<std::int64_t>::min())
        return Decimal(static_cast<std::int64_t>(v.as_negint()));
      return Decimal::from_f64(v.to_double());
    // Uses the float's shortest digits, so 0.1 reads as 0.1; a non-finite float becomes the NaN
    // decimal, not an error.
    case Kind::Float: return Decimal::from_f64(v.as_float());
    case Kind::Text: {
      auto text = KVQ_TRY(read_str(v, r.cx(), kExpected));
      auto d = Decimal::from_str(text);
      // The parser's own error is dropped here; the caller gets the reader's error built from
      // kExpected.
      if (!d) return std::unexpected(r.invalid_value(v, kExpected));
      return *d;
    }
    default: return std::unexpected(r.invalid_type(v, kExpected));
  }
}

Value Codec<Decimal>::schema(SchemaGenerator& g) {
  return g.definition_reference("Decimal", "Decimal", [](SchemaGenerator&) {
    Value number = Value::object();
    number.insert("type", Value::text("number"));
    Value text = Value::object();
    text.insert("type", Value::text("string"));
    // Anchored at the start only: the reader decides what may follow.
    text.insert("pattern", Value::text("^-?[0-9][0-9_]*(\\.[0-9][0-9_]*)?((e|E)-?[0-9][0-9_]*)?"));
    Value out = Value::object();
    out.insert("oneOf", Value::array({std::move(number), std::move(text)}));
    return out;
  });
}

}  // namespace kvq::serial
