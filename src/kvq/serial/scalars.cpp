// Scalars and the array and map loops every codec shares.
#include <fmt/format.h>

#include <limits>

#include "kvq/base/try.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {

// The check behind each unsigned width: the caller passes the largest value of its type, so a
// later narrowing loses nothing. A negative integer is reported as an invalid value, like one that
// is too large, and not as a wrong kind.
std::expected<u128, Error> read_unsigned(const Value& v, const ReadContext& cx, u128 max, std::string_view expected) {
  switch (v.kind()) {
    case Kind::UInt:
      if (v.as_uint() <= max) return v.as_uint();
      return std::unexpected(cx.invalid_value(v, expected));
    case Kind::NegInt: return std::unexpected(cx.invalid_value(v, expected));
    default: return std::unexpected(cx.wrong_number_kind(v, expected));
  }
}

std::expected<i128, Error> read_signed(const Value& v, const ReadContext& cx, i128 min, i128 max,
                                       std::string_view expected) {
  switch (v.kind()) {
    case Kind::UInt:
      // The cast of max needs it to be non-negative, as a negative one would become a huge bound.
      // Staying within max is also what lets the value go back to i128 unchanged.
      if (v.as_uint() <= static_cast<u128>(max)) return static_cast<i128>(v.as_uint());
      return std::unexpected(cx.invalid_value(v, expected));
    case Kind::NegInt:
      // Only min is compared, a negative number being below any non-negative max. With the bounds
      // -128 and 127, -129 fails here and 200 fails in the UInt case.
      if (v.as_negint() >= min) return v.as_negint();
      return std::unexpected(cx.invalid_value(v, expected));
    default: return std::unexpected(cx.wrong_number_kind(v, expected));
  }
}

std::expected<double, Error> read_f64(const Value& v, const ReadContext& cx) {
  if (v.is_number()) return v.to_double();
  // A text document writes a NaN or infinity as null; so that what is written
  // reads back, null reads as NaN there. MessagePack keeps the float's bits.
  if (v.is_null() && v.origin != Format::MsgPack) return std::numeric_limits<double>::quiet_NaN();
  return std::unexpected(cx.wrong_number_kind(v, "f64"));
}

std::expected<bool, Error> read_bool(const Value& v, const ReadContext& cx) {
  if (v.kind() == Kind::Bool) return v.as_bool();
  return std::unexpected(cx.invalid_type(v, "a boolean"));
}

// The result is a view and owns nothing, so it is usable only as long as the text behind it. The
// read_string function makes a copy for callers that keep it.
std::expected<std::string_view, Error> read_str(const Value& v, const ReadContext& cx, std::string_view expected) {
  if (v.kind() == Kind::Bytes && v.origin == Format::MsgPack) {
    // A bin is taken as text when its bytes are UTF-8.
    if (utf8_error(v.as_text())) return std::unexpected(cx.invalid_value(v, expected));
    return v.as_text();
  }
  if (!v.is_text()) return std::unexpected(cx.invalid_type(v, expected));
  // The result of utf8_error is dereferenced unchecked, so valid_utf8 may be false only for text
  // in which utf8_error finds a fault.
  if (!v.valid_utf8) return std::unexpected(Error("string found to be invalid utf8: " + *utf8_error(v.as_text())));
  return v.as_text();
}

// The Reader overloads take one scalar off the input and hand it to the Value overload with the
// reader's context. The range and kind rules thus stay in one place for both ways of reading.
std::expected<u128, Error> read_unsigned(Reader& r, u128 max, std::string_view expected) {
  auto v = KVQ_TRY(r.scalar());
  return read_unsigned(*v, r.cx(), max, expected);
}

std::expected<i128, Error> read_signed(Reader& r, i128 min, i128 max, std::string_view expected) {
  auto v = KVQ_TRY(r.scalar());
  return read_signed(*v, r.cx(), min, max, expected);
}

std::expected<double, Error> read_f64(Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  return read_f64(*v, r.cx());
}

std::expected<bool, Error> read_bool(Reader& r) {
  auto v = KVQ_TRY(r.scalar());
  return read_bool(*v, r.cx());
}

// Uses text_scalar where the number and boolean readers use scalar, then applies the same text
// rules as for a Value.
std::expected<std::string_view, Error> read_str(Reader& r, std::string_view expected) {
  auto v = KVQ_TRY(r.text_scalar());
  return read_str(*v, r.cx(), expected);
}

std::expected<std::string, Error> read_string(Reader& r) {
  auto s = KVQ_TRY(read_str(r));
  return std::string(s);
}

// Accepts two forms: a byte string, copied whole without a UTF-8 check, or a sequence of integers
// from 0 to 255. In the second form [1, 300] fails with the error placed at index 1.
std::expected<std::vector<std::uint8_t>, Error> read_byte_array(Reader& r) {
  auto kind = KVQ_TRY(r.peek());
  std::vector<std::uint8_t> out;
  if (kind == Next::Bytes) {
    auto v = KVQ_TRY(r.scalar());
    out.assign(v->as_text().begin(), v->as_text().end());
    return out;
  }
  auto done = read_seq(r, "a sequence", [&](Reader& er) -> Step {
    auto b = KVQ_TRY(read_unsigned(er, 255, "u8"));
    out.push_back(static_cast<std::uint8_t>(b));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<void, Error> read_unit(Reader& r, std::string_view expected) {
  auto v = KVQ_TRY(r.scalar());
  if (v->is_null()) return {};
  return std::unexpected(r.invalid_type(*v, expected));
}

// Writes each byte as an unsigned integer, the form that the sequence branch of read_byte_array
// reads back.
Value bytes_as_array(const std::vector<std::uint8_t>& bytes) {
  std::vector<Value> items;
  items.reserve(bytes.size());
  for (std::uint8_t b : bytes) items.push_back(Value::uint(b));
  return Value::array(std::move(items));
}

namespace {

// Opens the array that comes next, or says what came instead.
std::expected<Opened, Error> open_seq(Reader& r, FunctionRef<std::string()> expected) {
  auto kind = KVQ_TRY(r.peek());
  if (kind != Next::Seq && !(kind == Next::Bytes && r.format() == Format::MsgPack))
    return std::unexpected(r.wrong_type(expected()));
  return r.open();
}

}  // namespace

Step read_seq(Reader& r, std::string_view expected, FunctionRef<Step(Reader&)> each) {
  return read_seq(r, expected, [](std::uint64_t) {}, each);
}

// When opening the array gives a length, announced gets it once, before the first element, for
// instance to reserve space. The loop itself relies on next() and not on that length.
Step read_seq(Reader& r, std::string_view expected, FunctionRef<void(std::uint64_t)> announced,
              FunctionRef<Step(Reader&)> each) {
  const Opened opened = KVQ_TRY(open_seq(r, [&] { return std::string(expected); }));
  if (opened.length) announced(*opened.length);
  for (std::size_t i = 0;; ++i) {
    auto more = KVQ_TRY(r.next());
    if (!more) break;
    // The index is added as the error passes through, so nested arrays each contribute their own
    // position.
    if (auto read = each(r); !read) return std::unexpected(std::move(read.error()).within_index(i));
  }
  return r.close();
}

// The flag tells the callback which message is wanted: false for something that is no array, true
// for an array that ends too soon.
Step read_fixed(Reader& r, FunctionRef<std::string(bool)> expected, std::size_t count,
                FunctionRef<Step(Reader&, std::size_t)> each) {
  if (auto o = open_seq(r, [&] { return expected(false); }); !o) return std::unexpected(std::move(o.error()));
  for (std::size_t i = 0; i < count; ++i) {
    auto more = KVQ_TRY(r.next());
    // Here i is the number of elements that were present: with a count of 3 and an input of [1,
    // 2], the error reports a length of 2.
    if (!more) return std::unexpected(r.fail(errors::invalid_length(i, expected(true))));
    if (auto read = each(r, i); !read) return std::unexpected(std::move(read.error()).within_index(i));
  }
  // The loop stops after count elements without asking for another, so the end of the array is
  // left to close_fixed.
  return r.close_fixed(count);
}

Step read_fixed(Reader& r, std::string_view expected, std::string_view length_expected, std::size_t count,
                FunctionRef<Step(Reader&, std::size_t)> each) {
  return read_fixed(
      r, [&](bool with_length) { return std::string(with_length ? length_expected : expected); }, count, each);
}

// The loop does not look at keys, so member has to deal with the key as well as the value. Unlike
// read_seq, it adds no position to an error.
Step read_members(Reader& r, std::string_view expected, FunctionRef<Step(Reader&)> member) {
  auto kind = KVQ_TRY(r.peek());
  if (kind != Next::Map) return std::unexpected(r.wrong_type(expected));
  KVQ_TRY(r.open());
  for (;;) {
    auto more = KVQ_TRY(r.next());
    if (!more) break;
    KVQ_TRY(member(r));
  }
  return r.close();
}

}  // namespace kvq::serial
