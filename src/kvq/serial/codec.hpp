#pragma once
// Typed reading and writing: `Codec<T>` turns a `Value` into a T and back.
//
// Built-in codecs cover bool, the fixed-width integers (and u128), double,
// std::string, byte strings, optional, vector, pair, text- or value-keyed maps
// and `Value` itself (a free-form value, kept sorted). Records are described
// with `record(...)` (record.hpp), either in the class (`static constexpr auto
// serial()`) or, to keep the templates out of the header, in a .cpp file:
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
//   static std::expected<T, Error> read(const Value&, ReadContext&);
//   static Value write(const T&, const WriteContext&);
// and, when it appears in generated schemas,
//   static Value schema(SchemaGenerator&);
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

class SchemaGenerator;

template <class T, class Enable = void>
struct Codec;

// The description of a record whose codec is declared in a header and defined
// in a .cpp file (see above).
template <class T>
struct Description;

template <class T>
struct DeclaredRecord {
  static std::expected<T, Error> read(const Value& v, ReadContext& cx);
  static Value write(const T& x, const WriteContext& w);
  static Value schema(SchemaGenerator& g);
  static Value schema_in_place(SchemaGenerator& g);
};

// Scalar readers shared by every codec (non-template, in scalars.cpp).
// `expected` is the expectation text of the errors ("u8", "i32", "u64" ...).
std::expected<u128, Error> read_unsigned(const Value& v, const ReadContext& cx, u128 max,
                                         std::string_view expected);
std::expected<i128, Error> read_signed(const Value& v, const ReadContext& cx, i128 min, i128 max,
                                       std::string_view expected);
// Any number; JSON/YAML null reads as NaN (the writers' form of a non-finite float).
std::expected<double, Error> read_f64(const Value& v, const ReadContext& cx);
std::expected<bool, Error> read_bool(const Value& v, const ReadContext& cx);
// Text; MessagePack text that is not UTF-8 fails with "string found to be invalid utf8: {}".
std::expected<std::string, Error> read_string(const Value& v, const ReadContext& cx);
std::expected<std::string_view, Error> read_str(const Value& v, const ReadContext& cx,
                                                std::string_view expected = "a string");
// A byte string: bytes, or an array of integers 0..255.
std::expected<std::vector<std::uint8_t>, Error> read_byte_array(const Value& v, const ReadContext& cx);
// A JSON null (or MessagePack nil) where a unit is expected.
std::expected<void, Error> read_unit(const Value& v, const ReadContext& cx,
                                     std::string_view expected = "unit");
// An array of exactly `n` elements for a tuple ("a tuple of size n").
std::expected<std::span<const Value>, Error> read_tuple(const Value& v, const ReadContext& cx,
                                                        std::size_t n, std::string_view expected);
// The array behind a sequence: `v` itself, or for a MessagePack bin the array of
// its bytes, built in `scratch`.
std::expected<const Value*, Error> sequence_of(const Value& v, const ReadContext& cx, Value& scratch,
                                               std::string_view expected = "a sequence");

Value bytes_as_array(const std::vector<std::uint8_t>& bytes);

// Expectation names of the integer types.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, u128>) return "u128";
  else return "i128";
}

template <class T>
concept Integer = (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) ||
                  std::is_same_v<T, u128> || std::is_same_v<T, i128>;

template <Integer T>
struct Codec<T> {
  static std::expected<T, Error> read(const Value& v, ReadContext& cx) {
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, u128>) {
      auto r = read_unsigned(v, cx, static_cast<u128>(static_cast<T>(~T{0})), integer_name<T>());
      if (!r) return std::unexpected(std::move(r.error()));
      return static_cast<T>(*r);
    } else {
      constexpr i128 lo = std::is_same_v<T, i128> ? (static_cast<i128>(1) << 127) : std::numeric_limits<T>::min();
      constexpr i128 hi = std::is_same_v<T, i128> ? ~lo : std::numeric_limits<T>::max();
      auto r = read_signed(v, cx, lo, hi, integer_name<T>());
      if (!r) return std::unexpected(std::move(r.error()));
      return static_cast<T>(*r);
    }
  }
  static Value write(const T& x, const WriteContext&) {
    if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, u128>) return Value::uint(x);
    else return Value::integer(x);
  }
  static Value schema(SchemaGenerator&);
};

template <>
struct Codec<bool> {
  static std::expected<bool, Error> read(const Value& v, ReadContext& cx) { return read_bool(v, cx); }
  static Value write(bool x, const WriteContext&) { return Value::boolean(x); }
  static Value schema(SchemaGenerator&);
};

template <>
struct Codec<double> {
  static std::expected<double, Error> read(const Value& v, ReadContext& cx) { return read_f64(v, cx); }
  static Value write(double x, const WriteContext&) { return Value::floating(x); }
  static Value schema(SchemaGenerator&);
};

template <>
struct Codec<std::string> {
  static std::expected<std::string, Error> read(const Value& v, ReadContext& cx) { return read_string(v, cx); }
  static Value write(const std::string& x, const WriteContext&) { return Value::text(x); }
  static Value schema(SchemaGenerator&);
};

// A free-form value: objects sorted by key, last duplicate winning.
template <>
struct Codec<Value> {
  static std::expected<Value, Error> read(const Value& v, ReadContext&) {
    Value copy = v;
    copy.sort_members();
    return copy;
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
  static std::expected<ByteString, Error> read(const Value& v, ReadContext& cx) {
    auto r = read_byte_array(v, cx);
    if (!r) return std::unexpected(std::move(r.error()));
    return ByteString{std::move(*r)};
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
  static std::expected<RawJson, Error> read(const Value& v, ReadContext& cx);
  static Value write(const RawJson& x, const WriteContext&) { return Value::raw_json(x.json); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::expected<std::optional<T>, Error> read(const Value& v, ReadContext& cx) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v, cx);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }
  static Value write(const std::optional<T>& x, const WriteContext& w) {
    return x ? Codec<T>::write(*x, w) : Value::null();
  }
  static Value schema(SchemaGenerator& g);
};

template <class T>
struct Codec<std::vector<T>> {
  static std::expected<std::vector<T>, Error> read(const Value& v, ReadContext& cx) {
    Value scratch;
    auto seq = sequence_of(v, cx, scratch);
    if (!seq) return std::unexpected(std::move(seq.error()));
    std::vector<T> out;
    out.reserve((*seq)->size());
    for (const Value& item : (*seq)->items()) {
      auto r = Codec<T>::read(item, cx);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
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

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static std::expected<std::pair<A, B>, Error> read(const Value& v, ReadContext& cx) {
    auto t = read_tuple(v, cx, 2, "a tuple of size 2");
    if (!t) return std::unexpected(std::move(t.error()));
    auto a = Codec<A>::read((*t)[0], cx);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = Codec<B>::read((*t)[1], cx);
    if (!b) return std::unexpected(std::move(b.error()));
    return std::pair<A, B>(std::move(*a), std::move(*b));
  }
  static Value write(const std::pair<A, B>& x, const WriteContext& w) {
    return Value::array({Codec<A>::write(x.first, w), Codec<B>::write(x.second, w)});
  }
};

// Maps read from a map (later duplicates replace earlier ones) and, so that what
// is written can always be read back, from an array of [key, value] pairs, the
// form in which the JSON writer puts a map whose keys are not text.
std::expected<void, Error> read_map_entries(
    const Value& v, ReadContext& cx, void* self,
    std::expected<void, Error> (*entry)(void* self, const Value& key, const Value& value, ReadContext& cx));

template <class M>
struct MapCodec {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static std::expected<M, Error> read(const Value& v, ReadContext& cx) {
    M out;
    auto r = read_map_entries(v, cx, &out, [](void* self, const Value& key, const Value& value,
                                              ReadContext& c) -> std::expected<void, Error> {
      auto k = Codec<K>::read(key, c);
      if (!k) return std::unexpected(std::move(k.error()));
      auto val = Codec<V>::read(value, c);
      if (!val) return std::unexpected(std::move(val.error()));
      static_cast<M*>(self)->insert_or_assign(std::move(*k), std::move(*val));
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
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
// codecs repeat for each variant (`read_mapped<double>(body, cx, make_circle)`).
template <class T, class F>
std::expected<std::invoke_result_t<F, T>, Error> read_mapped(const Value& v, ReadContext& cx, F&& wrap) {
  auto r = Codec<T>::read(v, cx);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::forward<F>(wrap)(std::move(*r));
}

// A one-member wrapper written as its member alone (a block number as a bare
// number): `template <> struct Codec<BlockNumber> : NewtypeCodec<&BlockNumber::value> {};`
template <auto Member>
struct NewtypeCodec;
template <class T, class M, M T::*Member>
struct NewtypeCodec<Member> {
  static std::expected<T, Error> read(const Value& v, ReadContext& cx) {
    return read_mapped<M>(v, cx, [](M inner) {
      T out{};
      out.*Member = std::move(inner);
      return out;
    });
  }
  static Value write(const T& x, const WriteContext& w) { return Codec<M>::write(x.*Member, w); }
  static Value schema(SchemaGenerator& g) { return Codec<M>::schema(g); }
};

// Entry points over an already parsed value.
template <class T>
std::expected<T, Error> read_value(const Value& v, ReadContext cx = {}) {
  return Codec<T>::read(v, cx);
}
template <class T>
Value write_value(const T& x, WriteContext w = {}) {
  return Codec<T>::write(x, w);
}

}  // namespace kvq::serial
