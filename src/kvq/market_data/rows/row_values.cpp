/*
 * Converts the values of market-data rows between their serialized forms and memory: decimals, big
 * integers, 256-bit integers, addresses, timestamps and free-form JSON. The codecs pull a node
 * from a serial reader, check its kind and pass any text to a parser such as BigDecimal::parse,
 * whose message they wrap in a serial error. Decimals are held as a digit string and a scale, with
 * the value digits * 10^-scale and "0" as the one form of zero. Size limits are applied to the
 * text or limb count before a big number is built.
 */
#include "kvq/market_data/rows/row_values.hpp"

#include <fmt/format.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <bit>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/market_data/rows/json_object.hpp"
#include "kvq/market_data/rows/u256_text.hpp"
#include "kvq/serial/utf8.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {
namespace {

constexpr std::string_view kTimestampExpected = "an RFC 3339 formatted date and time string";
constexpr std::string_view kU256Expected = "256 bits of binary data in big endian order";

// Drops leading zeros but leaves "0" for a text of zeros alone, the form the tests for zero in
// BigDecimal look for.
std::string digits_of(std::string_view text) {
  std::size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
}

// The first value in `v` that JSON text cannot carry: a text that is not UTF-8, a map
// key that is not a text and, unless `byte_arrays` lets them be written as arrays of
// numbers, a byte string or an extension.
std::optional<serial::Error> not_json(const serial::Reader& r, const serial::Value& v, bool byte_arrays) {
  if (v.is_text() && !v.valid_utf8) {
    return serial::Error("string found to be invalid utf8: " + serial::utf8_error(v.as_text()).value_or(""));
  }
  // JSON has no byte strings. Call data passes true for byte_arrays and keeps them, while
  // JsonValueCodec passes false.
  if (!byte_arrays && (v.kind() == serial::Kind::Bytes || v.kind() == serial::Kind::Ext))
    return r.invalid_type(v, "any valid JSON value");
  for (std::size_t i = 0; i < v.member_count(); ++i) {
    if (!v.key(i).is_text()) return serial::Error("call data keys must be strings");
  }
  // Descends into nested values and stops at the first one that fails.
  for (const auto& item : v.items()) {
    if (auto bad = not_json(r, item, byte_arrays)) return bad;
  }
  return std::nullopt;
}

}  // namespace

// Reads a sign, digits with at most one point, and an optional exponent. "-12.50e3" gives digits
// "1250" and scale 2, which the exponent moves to -1: -1250 * 10^1. Trailing zeros are kept, so
// "1.50" stays "150" with scale 2.
std::expected<BigDecimal, std::string> BigDecimal::parse(std::string_view text, const serial::Secrets& secrets) {
  // text loses its sign below, while the messages quote the input in full.
  const std::string_view whole = text;
  auto invalid = [&] { return std::unexpected("invalid decimal " + serial::quoted_for_message(whole, secrets)); };
  auto overflow_error = [&] {
    return std::unexpected("Exponent overflow when parsing " + serial::enclosed_for_message(whole, secrets, '\''));
  };
  BigDecimal d;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    d.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  std::int64_t scale = 0;
  bool point = false, any = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // Leading zeros and fraction digits count towards the limit too, and the test comes before
      // the string grows.
      if (digits.size() >= kMaxDecimalDigits) return invalid();
      digits += c;
      any = true;
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Catches "", "-" and ".", which have the shape of a number but no digit.
  if (!any) return invalid();
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return invalid();
    std::string_view exp = text.substr(i + 1);
    bool minus = false;
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
      minus = exp[0] == '-';
      exp.remove_prefix(1);
    }
    if (exp.empty()) return invalid();
    // The exponent moves the scale; one that takes it outside 64 bits is refused.
    std::int64_t e = 0;
    bool overflow = false;
    for (char c : exp) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return invalid();
      // Once overflow is set the arithmetic is skipped, yet the loop goes on, so a stray character
      // later in the exponent is still reported as an invalid decimal.
      overflow = overflow || __builtin_mul_overflow(e, 10, &e) || __builtin_add_overflow(e, c - '0', &e);
    }
    // A negative exponent raises the scale and a positive one lowers it: "5e-3" has scale 3 and
    // "5e3" has -3.
    if (overflow || (minus ? __builtin_add_overflow(scale, e, &scale) : __builtin_sub_overflow(scale, e, &scale)))
      return overflow_error();
  }
  // Dropping leading zeros leaves the scale alone: "0.05" collects "005" with scale 2 and becomes
  // "5" with scale 2.
  d.digits = digits_of(digits);
  d.scale = scale;
  // Zero is written "0" whatever its scale, so it reads as 0 with scale 0 whatever
  // text it came from.
  if (d.digits == "0") d = BigDecimal{};
  if (!d.exponent_in_range()) return overflow_error();
  return d;
}

// Tests the exponent of the first digit: 123.45 has 5 digits and scale 2, so 5 - 1 - 2 = 2. The
// sum is done in 128 bits because a scale near the 64-bit limits would overflow it.
bool BigDecimal::exponent_in_range() const {
  if (digits == "0") return true;
  const __int128 adjusted = static_cast<__int128>(digits.size()) - 1 - scale;
  return adjusted >= -kMaxAdjustedExponent && adjusted <= kMaxAdjustedExponent;
}

// Gives the exact value of a double, not its shortest spelling. For 0.375 the mantissa reduces to
// 3 and the exponent to -3, so 3 * 5^3 = 375 with scale 3. x must be finite; DecimalOrNumberCodec
// checks that before calling.
BigDecimal BigDecimal::exact(double x) {
  BigDecimal d;
  // Covers negative zero as well. A zero must not go further, as its mantissa has no set bit and
  // the shift by 64 zeros would be undefined.
  if (x == 0) return d;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);
  // x = mantissa * 2^exponent with an odd mantissa of at most 53 bits.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  const int zeros = std::countr_zero(mantissa);
  mantissa >>= zeros;
  exponent += zeros;
  boost::multiprecision::cpp_int unscaled = mantissa;
  // No fraction is left, so the number is a whole one: 6 is 3 * 2^1, shifted back to 6 with scale
  // 0.
  if (exponent >= 0) {
    unscaled <<= exponent;
  } else {
    // m / 2^k = m * 5^k / 10^k: exactly k fraction digits, the last never zero.
    unscaled *= boost::multiprecision::pow(boost::multiprecision::cpp_int(5), static_cast<unsigned>(-exponent));
    d.scale = -exponent;
  }
  d.negative = x < 0;
  d.digits = unscaled.str();
  return d;
}

// Chooses plain or exponent notation by the scale, so that a short text with a huge exponent is
// not written out as a long run of zeros.
std::string BigDecimal::to_string() const {
  if (digits == "0") return "0";  // whatever the scale
  const auto len = static_cast<std::int64_t>(digits.size());
  std::string body;
  const std::int64_t leading_zeros = scale - len;
  // More than five zeros after the point switch to an exponent: "12" with scale 8 has six and
  // prints as 1.2E-7, while with scale 7 it prints as 0.0000012.
  if (leading_zeros > 5) {
    body = digits.substr(0, 1);
    if (len > 1) body += "." + digits.substr(1);
    body += fmt::format("E{}", len - 1 - scale);
  } else if (scale < -15) {
    // Here the digits stay whole, without a point: "5" with scale -16 is 5e+16.
    body = fmt::format("{}e+{}", digits, -scale);
  } else if (scale <= 0) {
    // At most 15 zeros are appended, as smaller scales were taken by the branch above.
    body = digits + std::string(static_cast<std::size_t>(-scale), '0');
  } else if (len > scale) {
    // The point falls inside the digits: "12345" with scale 2 is split after 5 - 2 = 3 of them
    // into 123.45.
    body = digits.substr(0, static_cast<std::size_t>(len - scale)) + "." +
           digits.substr(static_cast<std::size_t>(len - scale));
  } else {
    // All digits are behind the point: "5" with scale 2 needs 2 - 1 = 1 zero, giving 0.05.
    body = "0." + std::string(static_cast<std::size_t>(leading_zeros), '0') + digits;
  }
  return negative ? "-" + body : body;
}

std::expected<sim::UtcTime, serial::Error> TimestampCodec::read(serial::Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  if (!v->is_text()) return std::unexpected(r.invalid_type(*v, kTimestampExpected));
  // Read as leniently as the service's answers: a blank for "T", "UTC" for "Z", offsets.
  auto t = parse_graphql_time(v->as_text());
  if (!t) return std::unexpected(r.at(serial::errors::custom(std::move(t.error())), *v));
  return *t;
}

serial::Value TimestampCodec::write(const sim::UtcTime& t, const serial::WriteContext&) {
  return serial::Value::text(sim::to_rfc3339(t));
}

// JSON may give a number or a text in a radix form; any other format must give exactly 32 bytes,
// most significant first.
std::expected<wideint::U256, serial::Error> U256Codec::read(serial::Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  if (r.format() == serial::Format::Json) {
    if (!v->is_text() && !v->is_number())
      return std::unexpected(r.invalid_type(*v, "a 0x-prefixed hexadecimal string"));
    // Numbers are taken up to 64 bits. Larger, negative or fractional ones fall through to the
    // invalid-value error, so bigger integers have to come as text.
    if (v->kind() == serial::Kind::UInt && v->as_uint() <= std::numeric_limits<std::uint64_t>::max())
      return wideint::U256(static_cast<std::uint64_t>(v->as_uint()));
    if (v->is_text())
      if (auto x = parse_u256_radix_text(v->as_text())) return *x;
    return std::unexpected(r.invalid_value(*v, "a 256-bit unsigned integer"));
  }
  // A writer that stored the bytes as a text leaves a text that is not UTF-8.
  if (v->kind() != serial::Kind::Bytes && (!v->is_text() || v->valid_utf8))
    return std::unexpected(r.invalid_type(*v, kU256Expected));
  const std::string_view bytes = v->as_text();
  if (bytes.size() != 32) return std::unexpected(r.at(serial::errors::invalid_length(bytes.size(), kU256Expected), *v));
  wideint::U256 x;
  // Each byte shifts the earlier ones up, so the first ends as the most significant.
  for (unsigned char b : bytes) x = (x << 8) | wideint::U256(b);
  return x;
}

serial::Value U256Codec::write(const wideint::U256& x, const serial::WriteContext& w) {
  if (w.human_readable) return serial::Value::text("0x" + wideint::to_hex(x));
  std::string bytes(32, '\0');
  // The limbs are 64 bits each with the lowest first, so byte 0 is the top of limbs[3] (shift 56)
  // and byte 31 the bottom of limbs[0] (shift 0). read above depends on this order.
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<char>(x.limbs[3 - i / 8] >> (8 * (7 - i % 8)) & 0xFF);
  return serial::Value::bytes(bytes);
}

// The JsonObject codec insists on a map and sorts it; the check then refuses texts and keys JSON
// cannot carry but lets byte strings pass.
std::expected<serial::Value, serial::Error> CallDataCodec::read(serial::Reader& r) {
  auto data = serial::Codec<JsonObject>::read(r);
  if (!data) return std::unexpected(std::move(data.error()));
  if (auto bad = not_json(r, data->value, true)) return std::unexpected(std::move(*bad));
  return std::move(data->value);
}

// Accepts any kind of node, not just a map. The check runs before sorting, so the first failure is
// found in the order the members were read.
std::expected<serial::Value, serial::Error> JsonValueCodec::read(serial::Reader& r) {
  auto data = KVQ_TRY(r.value());
  if (auto bad = not_json(r, data, false)) return std::unexpected(std::move(*bad));
  data.sort_members();
  return data;
}

// Integers go through the same parser as texts, while a float is taken at its exact binary value:
// the text "0.1" is one digit with scale 1, but the number 0.1 has 55 fraction digits. Infinities
// and NaN are an invalid type.
std::expected<BigDecimal, serial::Error> DecimalOrNumberCodec::read(serial::Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  std::string text;
  if (v->is_text()) {
    text = v->as_text();
  } else if (v->kind() == serial::Kind::UInt) {
    text = fmt::format("{}", v->as_uint());
  } else if (v->kind() == serial::Kind::NegInt) {
    text = fmt::format("{}", v->as_negint());
  } else if (v->kind() == serial::Kind::Float && std::isfinite(v->as_float())) {
    return BigDecimal::exact(v->as_float());
  } else {
    return std::unexpected(r.invalid_type(*v, "a number or formatted decimal string"));
  }
  // Gives an empty text its own message; parse would call it an invalid decimal.
  if (text.empty()) return std::unexpected(r.at(serial::errors::custom("Failed to parse empty string"), *v));
  auto d = BigDecimal::parse(text, r.cx().secrets());
  if (!d) return std::unexpected(r.at(serial::errors::custom(d.error()), *v));
  return std::move(*d);
}

std::expected<std::optional<BigDecimal>, serial::Error> OptionalDecimalOrNumberCodec::read(serial::Reader& r) {
  if (KVQ_TRY(r.peek()) == serial::Next::Null) {
    // peek leaves the null in place, so it has to be consumed before returning or the next read
    // would meet it again.
    KVQ_TRY(r.scalar());
    return std::nullopt;
  }
  return KVQ_TRY(DecimalOrNumberCodec::read(r));
}

// Negative numbers become 0. The bounds handed to read_signed run from -2^64 to the largest 64-bit
// unsigned value.
std::expected<std::uint64_t, serial::Error> SaturatingBlockCodec::read(serial::Reader& r) {
  constexpr serial::i128 lowest = -(serial::i128{1} << 64);
  auto x = KVQ_TRY(serial::read_signed(r, lowest, std::numeric_limits<std::uint64_t>::max(),
                                       "integer with support for saturating semantics"));
  return x < 0 ? 0 : static_cast<std::uint64_t>(x);
}

// Accepts one optional "+" and digits. The result holds 32-bit digits, least significant first,
// and no digits at all for zero: 4294967296 is {0, 1}.
std::expected<BigUint, std::string> BigUint::parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  if (text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::unexpected(std::string("invalid digit found in string"));
  // Counted before the conversion, whose cost grows faster than the length. Cutting the leading
  // zeros also matters for the value, as cpp_int takes a string starting with "0" as octal.
  const std::size_t count = significant_digits(text);
  if (count > kMaxDecimalDigits) return std::unexpected(std::string(kNumberTooLarge));
  BigUint value;
  if (count == 0) return value;
  // The library reads the digits in blocks, many fewer passes over the limbs than one
  // per digit.
  const boost::multiprecision::cpp_int x(std::string(text.substr(text.size() - count)));
  // The final false asks for the least significant chunk first, the order to_string passes to
  // import_bits.
  boost::multiprecision::export_bits(x, std::back_inserter(value.digits), 32, false);
  return value;
}

// High zero digits are dropped first, so equal numbers have equal digits, zero is empty, and
// padding does not count against the limit.
std::expected<BigUint, serial::Error> BigUint::from_digits(std::vector<std::uint32_t> digits) {
  while (!digits.empty() && digits.back() == 0) digits.pop_back();
  if (digits.size() > kMaxIntegerLimbs)
    return std::unexpected(
        serial::errors::invalid_length(digits.size(), fmt::format("at most {} 32-bit digits", kMaxIntegerLimbs)));
  return BigUint{std::move(digits)};
}

std::string BigUint::to_string() const {
  if (digits.empty()) return "0";
  boost::multiprecision::cpp_int x;
  boost::multiprecision::import_bits(x, digits.begin(), digits.end(), 32, false);
  return x.str();
}

std::expected<std::int32_t, std::string> parse_i32_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::unexpected(std::string("invalid digit found in string"));
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    // Stopping just past 2^31 keeps the 64-bit sum from overflowing however long the text is. 2^31
    // itself passes, because "-2147483648" is valid; the positive 2147483648 is refused after the
    // sign is applied.
    if (value > std::int64_t{1} << 31)
      return std::unexpected(
          std::string(negative ? "number too small to fit in target type" : "number too large to fit in target type"));
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(std::string("number too large to fit in target type"));
  return static_cast<std::int32_t>(value);
}

// Raw bytes are handled here and must number exactly as many as an address holds, with no padding.
// Texts and arrays go to the general address codec, and any other node is a type error.
std::expected<core::EthAddr, serial::Error> RowAddressCodec::read(serial::Reader& r) {
  const auto next = KVQ_TRY(r.peek());
  if (next == serial::Next::Bytes) {
    const serial::Value* found = KVQ_TRY(r.scalar());
    const std::string_view bytes = found->as_text();
    core::EthAddr::Bytes out{};
    if (bytes.size() != out.size())
      return std::unexpected(r.at(serial::errors::custom("could not convert slice to array"), *found));
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return core::EthAddr(out);
  }
  if (next == serial::Next::Text || next == serial::Next::Seq) return serial::Codec<core::EthAddr>::read(r);
  return std::unexpected(
      r.wrong_type("20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes"));
}

serial::Value RowAddressCodec::write(const core::EthAddr& x, const serial::WriteContext& w) {
  return serial::Codec<core::EthAddr>::write(x, w);
}

// Null is an empty result and is consumed here; anything else must satisfy U256Codec.
std::expected<std::optional<wideint::U256>, serial::Error> OptionalU256Codec::read(serial::Reader& r) {
  if (KVQ_TRY(r.peek()) == serial::Next::Null) {
    KVQ_TRY(r.scalar());
    return std::nullopt;
  }
  return KVQ_TRY(U256Codec::read(r));
}

serial::Value OptionalU256Codec::write(const std::optional<wideint::U256>& x, const serial::WriteContext& w) {
  return x ? U256Codec::write(*x, w) : serial::Value::null();
}

}  // namespace kvq::market_data

namespace kvq::serial {

// Takes text only, unlike DecimalOrNumberCodec, so a bare number is an invalid type. The reader's
// secrets go to parse because its messages quote the input.
std::expected<market_data::BigDecimal, Error> Codec<market_data::BigDecimal>::read(Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  if (!v->is_text()) return std::unexpected(r.invalid_type(*v, "a decimal string"));
  auto d = market_data::BigDecimal::parse(v->as_text(), r.cx().secrets());
  if (!d) return std::unexpected(r.at(errors::custom(d.error()), *v));
  return std::move(*d);
}

}  // namespace kvq::serial
