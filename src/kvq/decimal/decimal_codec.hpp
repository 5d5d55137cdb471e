#pragma once
// Document form of a decimal: always written as the string of its printed text;
// read from integers, floats and strings.
#include "kvq/decimal/decimal.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<decimal::Decimal> {
  static constexpr std::string_view kExpected = "a Decimal type representing a fixed-point number";
  static std::expected<decimal::Decimal, Error> read(Reader& r);
  // The decimal of a scalar that `r` has just handed out, judged as `read` judges it.
  static std::expected<decimal::Decimal, Error> from_scalar(const Value& v, const Reader& r);
  static Value write(const decimal::Decimal& x, const WriteContext&) { return Value::text(x.to_string()); }
  // Definition "Decimal": a number, or text of the decimal's form.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial
