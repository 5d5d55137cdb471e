#pragma once
// Amount and AmountRatio: decimals as documents and pool payloads write them (token
// amounts in whole-token units, prices, shares). They read and write exactly as the
// decimal does: a number, or decimal text ("nan" in any case is the absent value),
// written as the decimal's own text with its scale, "NaN" when absent.
#include <expected>

#include "kvq/decimal/decimal.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::sim {

struct Amount {
  decimal::Decimal value;
  // Identical, not merely equal: 1.50 and 1.5 differ in how they are written.
  friend bool operator==(const Amount& a, const Amount& b) { return a.value.identical(b.value); }
};

struct AmountRatio {
  decimal::Decimal value;
  friend bool operator==(const AmountRatio& a, const AmountRatio& b) { return a.value.identical(b.value); }
};

}  // namespace kvq::sim

namespace kvq::serial {

// Definitions "Amount" and "AmountRatio", each a reference to "Decimal".
template <>
struct Codec<sim::Amount> {
  static std::expected<sim::Amount, Error> read(Reader& r);
  static Value write(const sim::Amount& x, const WriteContext&) { return Value::text(x.value.to_string()); }
  static Value schema(SchemaGenerator& g);
};

template <>
struct Codec<sim::AmountRatio> {
  static std::expected<sim::AmountRatio, Error> read(Reader& r);
  static Value write(const sim::AmountRatio& x, const WriteContext&) { return Value::text(x.value.to_string()); }
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial
