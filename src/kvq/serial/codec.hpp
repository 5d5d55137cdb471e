#pragma once
// Typed reading and writing: `Codec<T>` reads a T from a document's `Reader`
// (reader.hpp) in one pass and writes it into a `Value`.
//
// Built-in codecs cover bool, the fixed-width integers (and u128), double,
// std::string, byte strings, optional, vector, pair, text- or value-keyed maps
// and `Value` itself (a free-form value, kept sorted). Records are described
// once with `record(...)` (record_desc.hpp); the reader, the writer, the schema
// generator and the revertible field list all derive from that description:
//
//   // token.hpp
//   template <> struct kvq::serial::Codec<Token> : kvq::serial::DeclaredRecord<Token> {};
//   // token.cpp
//   template <> struct kvq::serial::Description<Token> {
//     static constexpr auto value = record<Token>("Token", field("name", &Token::name));
//   };
//   KVQ_SERIAL_RECORD_CODEC(Token)
//
// Any other type specialises `Codec<T>` with
//   static std::expected<T, Error> read(Reader&);
//   static Value write(const T&, const WriteContext&);
// and, when it appears in generated schemas,
//   static Value schema(SchemaGenerator&);
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq/base/function_ref.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

class SchemaGenerator;

template <class T, class Enable = void>
struct Codec;

// The description of a record (record_desc.hpp), when it is not in the class.
template <class T>
struct Description;

// A record whose codec is declared in a header and defined in a .cpp file from
// its description (KVQ_SERIAL_RECORD_CODEC, record.hpp).
template <class T>
struct DeclaredRecord {
  static std::expected<T, Error> read(Reader& r);
  static Value write(const T& x, const WriteContext& w);
  static Value schema(SchemaGenerator& g);
  static Value schema_in_place(SchemaGenerator& g);
};

// Scalar judges: whether a scalar value, as a reader returned it, is of the
// kind expected. `expected` is the expectation text of the errors ("u8", "i32" ...).
std::expected<u128, Error> read_unsigned(const Value& v, const ReadContext& cx, u128 max, std::string_view expected);
std::expected<i128, Error> read_signed(const Value& v, const ReadContext& cx, i128 min, i128 max,
                                       std::string_view expected);
// Any number; JSON/YAML null reads as NaN (the writers' form of a non-finite float).
std::expected<double, Error> read_f64(const Value& v, const ReadContext& cx);
std::expected<bool, Error> read_bool(const Value& v, const ReadContext& cx);
// Text; MessagePack text that is not UTF-8 fails with "string found to be invalid utf8: {}",
// and a MessagePack bin holding UTF-8 is taken as text.
std::expected<std::string_view, Error> read_str(const Value& v, const ReadContext& cx,
                                                std::string_view expected = "a string");

// The same, reading the next value of a document.
std::expected<u128, Error> read_unsigned(Reader& r, u128 max, std::string_view expected);
std::expected<i128, Error> read_signed(Reader& r, i128 min, i128 max, std::string_view expected);
std::expected<double, Error> read_f64(Reader& r);
std::expected<bool, Error> read_bool(Reader& r);
// A view valid until the reader's next call.
std::expected<std::string_view, Error> read_str(Reader& r, std::string_view expected = "a string");
std::expected<std::string, Error> read_string(Reader& r);
// A byte string: bytes, or an array of integers 0..255.
std::expected<std::vector<std::uint8_t>, Error> read_byte_array(Reader& r);
// A JSON null (or MessagePack nil) where a unit is expected.
std::expected<void, Error> read_unit(Reader& r, std::string_view expected = "unit");

using Step = std::expected<void, Error>;

// An array read element by element: `each(Reader&)` reads one element. Not an
// array: "invalid type: ..., expected {expected}" (a MessagePack bin is the
// array of its bytes).
Step read_seq(Reader& r, std::string_view expected, FunctionRef<Step(Reader&)> each);
// The same, first telling `announced` the element count the format states ahead
// (MessagePack does, JSON does not), so that a reader may reserve a bounded room.
Step read_seq(Reader& r, std::string_view expected, FunctionRef<void(std::uint64_t)> announced,
              FunctionRef<Step(Reader&)> each);

// An array of exactly `count` elements: `each(Reader&, i)` reads element i. Not
// an array: "invalid type: ..., expected {expected}"; short: "invalid length n,
// expected {length_expected}"; long: the format's text for elements left over.
Step read_fixed(Reader& r, std::string_view expected, std::string_view length_expected, std::size_t count,
                FunctionRef<Step(Reader&, std::size_t)> each);
// The same with the texts formed only when an error needs them:
// `expected(false)` the type expectation, `expected(true)` the length expectation.
Step read_fixed(Reader& r, FunctionRef<std::string(bool)> expected, std::size_t count,
                FunctionRef<Step(Reader&, std::size_t)> each);

// A map read member by member: `member(Reader&)` reads a key, then calls
// `r.map_value()` and reads the value. Not a map: "invalid type: ..., expected {expected}".
Step read_members(Reader& r, std::string_view expected, FunctionRef<Step(Reader&)> member);

Value bytes_as_array(const std::vector<std::uint8_t>& bytes);

// Expectation names of the integer types.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, u128>)
    return "u128";
  else
    return "i128";
}

template <class T>
concept Integer = (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) ||
                  std::is_same_v<T, u128> || std::is_same_v<T, i128>;

template <Integer T>
struct Codec<T> {
  static std::expected<T, Error> read(Reader& r) {
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, u128>) {
      auto x = read_unsigned(r, static_cast<u128>(static_cast<T>(~T{0})), integer_name<T>());
      if (!x) return std::unexpected(std::move(x.error()));
      return static_cast<T>(*x);
    } else {
      constexpr i128 lo = std::is_same_v<T, i128> ? (static_cast<i128>(1) << 127) : std::numeric_limits<T>::min();
      constexpr i128 hi = std::is_same_v<T, i128> ? ~lo : std::numeric_limits<T>::max();
      auto x = read_signed(r, lo, hi, integer_name<T>());
      if (!x) return std::unexpected(std::move(x.error()));
      return static_cast<T>(*x);
    }
  }
  static Value write(const T& x, const WriteContext&) {
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, u128>)
      return Value::uint(x);
    else
      return Value::integer(x);
  }
  static Value schema(SchemaGenerator&);
};

template <>
struct Codec<bool> {
  static std::expected<bool, Error> read(Reader& r) { return read_bool(r); }
  static Value write(bool x, const WriteContext&) { return Value::boolean(x); }
  static Value schema(SchemaGenerator&);
};

template <>
struct Codec<double> {
  static std::expected<double, Error> read(Reader& r) { return read_f64(r); }
  static Value write(double x, const WriteContext&) { return Value::floating(x); }
  static Value schema(SchemaGenerator&);
};

template <>
struct Codec<std::string> {
  static std::expected<std::string, Error> read(Reader& r) { return read_string(r); }
  static Value write(const std::string& x, const WriteContext&) { return Value::text(x); }
  static Value schema(SchemaGenerator&);
};

// A free-form value: objects sorted by key, last duplicate winning.
template <>
struct Codec<Value> {
  static std::expected<Value, Error> read(Reader& r) {
    auto v = r.value();
    if (v) v->sort_members();
    return v;
  }
  static Value write(const Value& x, const WriteContext&) { return x; }
  static Value schema(SchemaGenerator&);
};

// A byte string, written as an array of numbers (never a bin).
struct ByteString {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ByteString&, const ByteString&) = default;
};
template <>
struct Codec<ByteString> {
  static std::expected<ByteString, Error> read(Reader& r) {
    auto b = read_byte_array(r);
    if (!b) return std::unexpected(std::move(b.error()));
    return ByteString{std::move(*b)};
  }
  static Value write(const ByteString& x, const WriteContext&) { return bytes_as_array(x.bytes); }
};

// A value kept as JSON text and written back verbatim (compact form when read).
struct RawJson {
  std::string json;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};
template <>
struct Codec<RawJson> {
  static std::expected<RawJson, Error> read(Reader& r);
  static Value write(const RawJson& x, const WriteContext&) { return Value::raw_json(x.json); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::expected<std::optional<T>, Error> read(Reader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == Next::Null) {
      if (auto n = r.scalar(); !n) return std::unexpected(std::move(n.error()));
      return std::optional<T>{};
    }
    auto x = Codec<T>::read(r);
    if (!x) return std::unexpected(std::move(x.error()));
    return std::optional<T>(std::move(*x));
  }
  static Value write(const std::optional<T>& x, const WriteContext& w) {
    return x ? Codec<T>::write(*x, w) : Value::null();
  }
  static Value schema(SchemaGenerator& g);
};

template <class T>
struct Codec<std::vector<T>> {
  static std::expected<std::vector<T>, Error> read(Reader& r) {
    std::vector<T> out;
    auto done = read_seq(r, "a sequence", [&](Reader& er) -> Step {
      auto x = Codec<T>::read(er);
      if (!x) return std::unexpected(std::move(x.error()));
      out.push_back(std::move(*x));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
  static Value write(const std::vector<T>& x, const WriteContext& w) {
    std::vector<Value> items;
    items.reserve(x.size());
    for (const T& e : x) items.push_back(Codec<T>::write(e, w));
    return Value::array(std::move(items));
  }
  static Value schema(SchemaGenerator& g);
};

// Reads a T into `slot`: the step the record, tuple and map readers repeat per member.
template <class T>
Step read_into(Reader& r, T& slot) {
  auto x = Codec<T>::read(r);
  if (!x) return std::unexpected(std::move(x.error()));
  slot = std::move(*x);
  return {};
}
template <class T>
Step read_into(Reader& r, std::optional<T>& slot) {
  auto x = Codec<T>::read(r);
  if (!x) return std::unexpected(std::move(x.error()));
  slot.emplace(std::move(*x));
  return {};
}

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static std::expected<std::pair<A, B>, Error> read(Reader& r) {
    std::optional<A> a;
    std::optional<B> b;
    auto done = read_fixed(r, "a tuple of size 2", "a tuple of size 2", 2,
                           [&](Reader& er, std::size_t i) { return i == 0 ? read_into(er, a) : read_into(er, b); });
    if (!done) return std::unexpected(std::move(done.error()));
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_fixed succeeded, so both were read
    return std::pair<A, B>(*std::move(a), *std::move(b));
  }
  static Value write(const std::pair<A, B>& x, const WriteContext& w) {
    return Value::array({Codec<A>::write(x.first, w), Codec<B>::write(x.second, w)});
  }
};

// Maps read from a map (later duplicates replace earlier ones) and, so that what
// is written can always be read back, from an array of [key, value] pairs, the
// form in which the JSON writer puts a map whose keys are not text. A key of the
// map form that does not read leaves with its own text as the last step of its path.
Step read_map_entries(Reader& r, FunctionRef<Step(Reader&)> key, FunctionRef<Step(Reader&)> value);
// An error about a map's value as it leaves the map: the key's step on its path, for
// a key written as text or a number (other keys add none).
Error within_map_key(Error e, const Value& key);

template <class M>
struct MapCodec {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static std::expected<M, Error> read(Reader& r) {
    M out;
    std::optional<K> key;
    auto done = read_map_entries(
        r, [&](Reader& kr) { return read_into(kr, key); },
        [&](Reader& vr) -> Step {
          auto val = Codec<V>::read(vr);
          // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the key was read before its value
          if (!val) return std::unexpected(within_map_key(std::move(val.error()), Codec<K>::write(*key, {})));
          out.insert_or_assign(std::move(*key), std::move(*val));
          return {};
        });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }
  static Value write(const M& x, const WriteContext& w) {
    Value out = Value::map();
    out.reserve(x.size());
    for (const auto& [k, val] : x) out.insert(Codec<K>::write(k, w), Codec<V>::write(val, w));
    return out;
  }
  static Value schema(SchemaGenerator& g);
};
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> : MapCodec<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : MapCodec<std::unordered_map<K, V, H, E, A>> {};

// Reads a T and hands it to `wrap`, whose result is returned: the step enum
// codecs repeat for each variant (`read_mapped<double>(r, make_circle)`).
template <class T, class F>
std::expected<std::invoke_result_t<F, T>, Error> read_mapped(Reader& r, F&& wrap) {
  auto x = Codec<T>::read(r);
  if (!x) return std::unexpected(std::move(x.error()));
  return std::forward<F>(wrap)(std::move(*x));
}

// A one-member wrapper written as its member alone (a block number as a bare
// number): `template <> struct Codec<BlockNumber> : NewtypeCodec<&BlockNumber::value> {};`
template <auto Member>
struct NewtypeCodec;
template <class T, class M, M T::* Member>
struct NewtypeCodec<Member> {
  static std::expected<T, Error> read(Reader& r) {
    return read_mapped<M>(r, [](M inner) {
      T out{};
      out.*Member = std::move(inner);
      return out;
    });
  }
  static Value write(const T& x, const WriteContext& w) { return Codec<M>::write(x.*Member, w); }
  static Value schema(SchemaGenerator& g) { return Codec<M>::schema(g); }
};

// Reads a held-back value (errors carry the message alone).
template <class T>
std::expected<T, Error> from_value(const Value& v) {
  ValueReader r(v);
  return Codec<T>::read(r);
}
// Reads a value parsed on its own, such as a GraphQL answer: elements left over
// after a positional record, at any depth, fail with "invalid length {n},
// expected fewer elements in array", once the record's fields were read. The texts
// its errors quote show `secrets` (the credentials the request carried) as "***".
template <class T>
std::expected<T, Error> from_parsed_value(const Value& v, const Secrets& secrets) {
  ValueReader r(v, Leftovers::AsValue, secrets);
  return Codec<T>::read(r);
}
template <class T>
Value write_value(const T& x, WriteContext w = {}) {
  return Codec<T>::write(x, w);
}

}  // namespace kvq::serial
