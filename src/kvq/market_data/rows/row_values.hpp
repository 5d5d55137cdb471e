#pragma once
// The value kinds of market-data rows that the serialisation kit has no form for:
// UTC instants (RFC 3339 text), 256-bit unsigned integers ("0x…" text, 32 bytes in
// MessagePack), arbitrary-precision unsigned integers (32-bit digits, least
// significant first) and arbitrary-precision decimals (their decimal text).
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/rows/number_text_limits.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "kvq/sim/utc_time.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::market_data {

struct BigUint {
  std::vector<std::uint32_t> digits;  // least significant first, the last never zero
  friend bool operator==(const BigUint&, const BigUint&) = default;

  // Decimal digits after an optional "+": "cannot parse integer from empty string",
  // "invalid digit found in string", and kNumberTooLarge for more than
  // kMaxDecimalDigits digits after the leading zeros.
  static std::expected<BigUint, std::string> parse_decimal(std::string_view text);
  // 32-bit digits as a document gives them: high zero digits dropped, then more than
  // kMaxIntegerLimbs refused ("invalid length {n}, expected at most 10382 32-bit digits").
  static std::expected<BigUint, serial::Error> from_digits(std::vector<std::uint32_t> digits);
  // The decimal digits ("0" for zero).
  std::string to_string() const;
};

// A signed 32-bit decimal after an optional sign: the texts of BigUint::parse_decimal,
// "number too large to fit in target type", "number too small to fit in target type".
std::expected<std::int32_t, std::string> parse_i32_decimal(std::string_view text);

// A decimal of any size: sign, digits and scale (the value is digits * 10^-scale).
struct BigDecimal {
  bool negative = false;
  std::string digits = "0";  // no leading zeros ("0" for zero)
  std::int64_t scale = 0;
  friend bool operator==(const BigDecimal&, const BigDecimal&) = default;

  // Plain decimal text ("-12.034", "1e-7" and "1.5E+3" forms are read too); zero
  // reads as 0 with scale 0, whatever scale its text shows. At most kMaxDecimalDigits
  // digits; the exponent is kept as a scale, never written out, and one whose
  // adjusted exponent is outside exponent_in_range is refused ("Exponent overflow
  // when parsing '{text}'"). A refused text is quoted up to 100 bytes, `secrets` (the
  // credentials of the request whose answer held it) masked.
  static std::expected<BigDecimal, std::string> parse(std::string_view text, const serial::Secrets& secrets);
  // Whether the adjusted exponent (that of the first digit, digits − 1 − scale) is
  // within ±kMaxAdjustedExponent; zero always is.
  bool exponent_in_range() const;
  // The exact value of a finite double: 0.1 is
  // 0.1000000000000000055511151231257827021181583404541015625, scale 55; a whole
  // number has scale 0, a fraction as many digits as its exact value needs.
  static BigDecimal exact(double x);
  // The digits with a point where the scale puts one; "1.23E-10" when more than 5
  // zeros would follow the point before the first digit, "7e+20" when more than 15
  // zeros are implied after the last one; zero is "0" whatever its scale.
  std::string to_string() const;
};

// Field codecs (`field(...).with<...>()`): the members keep their plain types.
struct TimestampCodec {
  static std::expected<sim::UtcTime, serial::Error> read(serial::Reader& r);
  static serial::Value write(const sim::UtcTime& t, const serial::WriteContext&);
};

// Written as "0x…" text, or as 32 bytes in MessagePack. JSON reads a non-negative
// integer, or a text in base 16, 8 or 2 after "0x", "0o" or "0b" (either case), else
// in base 10. Other formats read exactly 32 bytes, most significant first, from a
// byte string or a text that is not UTF-8; another length fails with "invalid length
// {n}, expected 256 bits of binary data in big endian order", any other value with
// the invalid-type error of that expectation.
struct U256Codec {
  static std::expected<wideint::U256, serial::Error> read(serial::Reader& r);
  static serial::Value write(const wideint::U256& x, const serial::WriteContext& w);
};

// Decoded call arguments: a map whose keys are texts and whose texts, at every depth,
// are UTF-8 (MessagePack can carry other bytes), so that what is read can always be
// written as JSON again; members sorted by key.
struct CallDataCodec {
  static std::expected<serial::Value, serial::Error> read(serial::Reader& r);
  static serial::Value write(const serial::Value& data, const serial::WriteContext&) { return data; }
};

// Any JSON value: null, boolean, number, UTF-8 text, array, or map with text keys, at
// every depth, so that what is read can always be written as JSON again; members
// sorted by key. A byte string or an extension anywhere fails with "invalid type: {},
// expected any valid JSON value".
struct JsonValueCodec {
  static std::expected<serial::Value, serial::Error> read(serial::Reader& r);
  static serial::Value write(const serial::Value& data, const serial::WriteContext&) { return data; }
};

// A decimal written as its text and read from decimal text or from a number: an
// integer exactly, a float at the double's exact value.
struct DecimalOrNumberCodec {
  static std::expected<BigDecimal, serial::Error> read(serial::Reader& r);
  static serial::Value write(const BigDecimal& x, const serial::WriteContext&) {
    return serial::Value::text(x.to_string());
  }
};

// The same for a decimal that may be absent (null).
struct OptionalDecimalOrNumberCodec {
  static std::expected<std::optional<BigDecimal>, serial::Error> read(serial::Reader& r);
  static serial::Value write(const std::optional<BigDecimal>& x, const serial::WriteContext&) {
    return x ? serial::Value::text(x->to_string()) : serial::Value::null();
  }
};

// A block number read with saturation: any integer, a negative one as 0.
struct SaturatingBlockCodec {
  static std::expected<std::uint64_t, serial::Error> read(serial::Reader& r);
  static serial::Value write(std::uint64_t x, const serial::WriteContext&) { return serial::Value::uint(x); }
};

// A row's 20-byte address: "0x" and 40 digits (the 20 bytes in MessagePack); read
// from 40 digits with or without "0x", 20 integers 0..255, or a byte string of exactly
// 20 bytes ("could not convert slice to array" otherwise); any other value "invalid
// type: {}, expected 20 bytes, represented as a hex string of length 40, an array of
// u8, or raw bytes".
struct RowAddressCodec {
  static std::expected<core::EthAddr, serial::Error> read(serial::Reader& r);
  static serial::Value write(const core::EthAddr& x, const serial::WriteContext& w);
};

// A list read with room reserved ahead for at most `Cap` elements, however many the
// input announces, so that a forged length cannot force a large allocation; it grows
// as elements arrive. A cancelled task ends between two elements (TaskCancelled).
template <class T, std::size_t Cap>
struct CappedListCodec {
  static std::expected<std::vector<T>, serial::Error> read(serial::Reader& r) {
    std::vector<T> out;
    auto done = serial::read_seq(
        r, "a sequence",
        [&](std::uint64_t n) { out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, Cap))); },
        [&](serial::Reader& er) -> serial::Step {
          throw_if_task_cancelled();
          // Codec<T> itself, so that an optional element reads null as absent.
          auto x = serial::Codec<T>::read(er);
          if (!x) return std::unexpected(std::move(x.error()));
          out.push_back(std::move(*x));
          return {};
        });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
  static serial::Value write(const std::vector<T>& x, const serial::WriteContext& w) {
    std::vector<serial::Value> items;
    items.reserve(x.size());
    for (const T& e : x) items.push_back(serial::Codec<T>::write(e, w));
    return serial::Value::array(std::move(items));
  }
};

// As U256Codec, null being absent.
struct OptionalU256Codec {
  static std::expected<std::optional<wideint::U256>, serial::Error> read(serial::Reader& r);
  static serial::Value write(const std::optional<wideint::U256>& x, const serial::WriteContext& w);
};

}  // namespace kvq::market_data

namespace kvq::serial {

// The limbs, least significant first; high zero limbs read ([7, 0, 0] is 7) are
// dropped, so equal values compare equal; a value of too many is refused
// (BigUint::from_digits).
template <>
struct Codec<market_data::BigUint> : NewtypeCodec<&market_data::BigUint::digits> {
  static std::expected<market_data::BigUint, Error> read(Reader& r) {
    auto value = NewtypeCodec<&market_data::BigUint::digits>::read(r);
    if (!value) return value;
    auto judged = market_data::BigUint::from_digits(std::move(value->digits));
    if (!judged) return std::unexpected(r.fail(std::move(judged.error())));
    return judged;
  }
};

template <>
struct Codec<market_data::BigDecimal> {
  static std::expected<market_data::BigDecimal, Error> read(Reader& r);
  static Value write(const market_data::BigDecimal& x, const WriteContext&) { return Value::text(x.to_string()); }
};

}  // namespace kvq::serial
