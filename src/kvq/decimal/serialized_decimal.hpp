#pragma once
// Amounts that carry their unit convention: whole tokens (`Scaled`) or smallest
// units (`Unscaled`). In documents the convention is a "type" tag beside the
// amount's text, so one convention is never read as the other.
#include <string>

#include "kvq/decimal/decimal.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::decimal {

enum class DecimalUnit { Scaled, Unscaled };

// The document form: {"type": "Scaled" | "Unscaled", "value": "<decimal text>"}.
struct SerializedDecimal {
  DecimalUnit unit = DecimalUnit::Unscaled;
  Decimal value;
  friend bool operator==(const SerializedDecimal& a, const SerializedDecimal& b) {
    return a.unit == b.unit && a.value.identical(b.value);
  }
};

// An amount whose convention is part of its type.
template <DecimalUnit Unit>
struct TypedDecimal {
  Decimal inner;
};
using UnscaledDecimal = TypedDecimal<DecimalUnit::Unscaled>;

// "1500000(unscaled)"
std::string to_string(const UnscaledDecimal& amount);
// "TypedDecimal { inner: Normal(1500000), _marker: PhantomData<Unscaled> }"
std::string debug_string(const UnscaledDecimal& amount);

// The float of an amount in whole tokens: an unscaled amount is divided by
// 10^decimals, a scaled one is taken as it is.
double scaled_float(const Decimal& amount, DecimalUnit unit, std::uint8_t decimals);

}  // namespace kvq::decimal

namespace kvq::serial {

template <>
struct Codec<decimal::SerializedDecimal> {
  static std::expected<decimal::SerializedDecimal, Error> read(Reader& r);
  static Value write(const decimal::SerializedDecimal& x, const WriteContext& w);
};

// Reads a `SerializedDecimal` that must be `Unscaled` ("expected Unscaled, found
// Scaled" otherwise); written as one.
template <>
struct Codec<decimal::UnscaledDecimal> {
  static std::expected<decimal::UnscaledDecimal, Error> read(Reader& r);
  static Value write(const decimal::UnscaledDecimal& x, const WriteContext& w);
};

}  // namespace kvq::serial
