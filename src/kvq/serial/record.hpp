#pragma once
// Declarative record descriptions. A record lists its fields once; the reader,
// the writer and the schema generator all work from that list:
//
//   record<Token>("Token", field("name", &Token::name),
//                 field("decimals", &Token::decimals),
//                 field("note", &Token::note, Presence::Optional))
//
// Include this header only where a record's codec is instantiated (in .cpp
// files); headers declare the codec with `DeclaredRecord` (codec.hpp).
#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "kvq/serial/codec.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {

enum class Presence : std::uint8_t {
  Required,  // must be present in both forms
  Optional,  // may be missing from the named form (then default-constructed);
             // the positional form still needs it (null for absent)
  Default,   // may be missing from either form (then default-constructed)
};

// Flags of a record description.
enum RecordFlags : std::uint8_t {
  DenyUnknown = 1,  // unknown keys fail ("unknown field `x`, expected ...")
  MapOnly = 2,      // the positional form is refused
  TupleStruct = 4,  // positional expectation reads "tuple struct X with N elements"
};

template <class T, class M>
struct FieldDesc {
  std::string_view name;
  M T::*member;
  Presence presence = Presence::Required;
  bool flatten = false;
  std::string_view description = {};
  using Owner = T;
  using Type = M;
};

template <class T, class M>
constexpr FieldDesc<T, M> field(std::string_view name, M T::*member,
                                Presence presence = Presence::Required,
                                std::string_view description = {}) {
  return {name, member, presence, false, description};
}

// A member whose own keys stand beside the record's keys. It is read from a map
// of the members the record does not know itself (in document order).
template <class T, class M>
constexpr FieldDesc<T, M> flatten(M T::*member) {
  return {{}, member, Presence::Required, true, {}};
}

// The type-independent part of a description, handed to the record reader.
struct RecordShape {
  std::string_view name;
  const std::string_view* names;  // per field, in declaration order
  const Presence* presence;
  const bool* flattened;
  std::size_t count;
  std::uint8_t flags;
};

// Reads the map or array form of a record, calling `field` for each field value
// found (index into the shape) and `flat` once with the leftover members when the
// record flattens a member. Checks duplicates, missing fields, lengths, unknown keys.
using FieldFn = std::expected<void, Error> (*)(void* self, std::size_t index, const Value& v,
                                               ReadContext& cx);
std::expected<void, Error> read_record(const Value& v, ReadContext& cx, const RecordShape& shape,
                                       void* self, FieldFn field);
// Merges a flattened member's written map into the record's map.
void merge_flattened(Value& record_map, Value flattened);
// "struct X with N elements", "tuple struct X with 1 element" ...
std::string record_expectation(const RecordShape& shape);

template <class T, class... F>
struct RecordDesc {
  std::string_view name;
  std::tuple<F...> fields;
  std::uint8_t flags = 0;
  std::string_view schema_name = {};  // definition name; the name when empty
  std::string_view identity = {};     // schema identity; the schema name when empty
  std::string_view description = {};  // schema description

  static constexpr std::size_t size = sizeof...(F);

  constexpr RecordDesc with_flags(std::uint8_t f) const {
    RecordDesc r = *this;
    r.flags = static_cast<std::uint8_t>(r.flags | f);
    return r;
  }
  constexpr RecordDesc deny_unknown_fields() const { return with_flags(DenyUnknown); }
  // Schema name ("Pools_for_TransactionGeneration") and identity (module path)
  // when they differ from the record's name.
  constexpr RecordDesc schema_names(std::string_view name_in_schema, std::string_view id) const {
    RecordDesc r = *this;
    r.schema_name = name_in_schema;
    r.identity = id;
    return r;
  }
  constexpr RecordDesc describe(std::string_view text) const {
    RecordDesc r = *this;
    r.description = text;
    return r;
  }
};

template <class T, class... F>
constexpr RecordDesc<T, F...> record(std::string_view name, F... fields) {
  return RecordDesc<T, F...>{name, std::tuple<F...>(fields...)};
}

// A record described in its class (`static constexpr auto serial()`).
template <class T>
concept InClassRecord = requires { T::serial(); };

template <class T>
constexpr auto description_of() {
  if constexpr (InClassRecord<T>) return T::serial();
  else return Description<T>::value;
}

template <class T>
concept DescribedRecord = InClassRecord<T> || requires { Description<T>::value; };

namespace detail {

template <class T>
struct RecordTables {
  static constexpr auto desc = description_of<T>();
  static constexpr std::size_t N = decltype(desc)::size;
  static constexpr auto names = std::apply(
      [](const auto&... f) { return std::array<std::string_view, N>{f.name...}; }, desc.fields);
  static constexpr auto presence = std::apply(
      [](const auto&... f) { return std::array<Presence, N>{f.presence...}; }, desc.fields);
  static constexpr auto flattened = std::apply(
      [](const auto&... f) { return std::array<bool, N>{f.flatten...}; }, desc.fields);
  static constexpr auto descriptions = std::apply(
      [](const auto&... f) { return std::array<std::string_view, N>{f.description...}; }, desc.fields);
  static constexpr std::string_view schema_name = desc.schema_name.empty() ? desc.name : desc.schema_name;
  static constexpr std::string_view identity = desc.identity.empty() ? schema_name : desc.identity;
  static RecordShape shape() {
    return {desc.name, names.data(), presence.data(), flattened.data(), N, desc.flags};
  }
};

template <class T, std::size_t I = 0>
std::expected<void, Error> read_field_at(T& out, std::size_t index, const Value& v, ReadContext& cx) {
  if constexpr (I < RecordTables<T>::N) {
    if (index == I) {
      const auto& f = std::get<I>(RecordTables<T>::desc.fields);
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      auto r = Codec<M>::read(v, cx);
      if (!r) return std::unexpected(std::move(r.error()));
      out.*(f.member) = std::move(*r);
      return {};
    }
    return read_field_at<T, I + 1>(out, index, v, cx);
  } else {
    return {};
  }
}

}  // namespace detail

template <class T>
struct RecordCodec {
  static std::expected<T, Error> read(const Value& v, ReadContext& cx) {
    T out{};
    auto r = read_record(v, cx, detail::RecordTables<T>::shape(), &out,
                         [](void* self, std::size_t i, const Value& fv, ReadContext& c) {
                           return detail::read_field_at<T>(*static_cast<T*>(self), i, fv, c);
                         });
    if (!r) return std::unexpected(std::move(r.error()));
    return out;
  }

  static Value write(const T& x, const WriteContext& w) {
    constexpr auto& desc = detail::RecordTables<T>::desc;
    const bool positional = w.form == RecordForm::FieldArray && !(desc.flags & MapOnly);
    Value out = positional ? Value::array() : Value::map();
    out.reserve(desc.size);
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                using M = typename std::remove_cvref_t<decltype(f)>::Type;
                Value fv = Codec<M>::write(x.*(f.member), w);
                if (positional) out.push(std::move(fv));
                else if (f.flatten) merge_flattened(out, std::move(fv));
                else out.insert(Value::text(std::string(f.name)), std::move(fv));
              }(),
              ...);
        },
        desc.fields);
    return out;
  }

  // A flattened record's keywords are merged into the owner, so it is described in place.
  template <class M>
  static Value member_schema(SchemaGenerator& g, bool flattened) {
    if constexpr (requires(SchemaGenerator& other) { Codec<M>::schema_in_place(other); }) {
      if (flattened) return Codec<M>::schema_in_place(g);
    }
    return Codec<M>::schema(g);
  }

  // Where a record is used it is a reference to its definition.
  static Value schema(SchemaGenerator& g) {
    using Tables = detail::RecordTables<T>;
    return g.definition_reference(Tables::schema_name, Tables::identity, &RecordCodec::schema_in_place);
  }

  static Value schema_in_place(SchemaGenerator& g) {
    using Tables = detail::RecordTables<T>;
    std::vector<Value> fields = std::apply(
        [&](const auto&... f) {
          return std::vector<Value>{member_schema<typename std::remove_cvref_t<decltype(f)>::Type>(g, f.flatten)...};
        },
        Tables::desc.fields);
    return record_schema(Tables::shape(), std::move(fields), Tables::descriptions.data(), Tables::desc.description);
  }
};

template <InClassRecord T>
struct Codec<T> : RecordCodec<T> {};

// Defines the codec that a header declared with `DeclaredRecord<T>`, from
// `Description<T>`; used once, in the .cpp file that holds the description.
#define KVQ_SERIAL_RECORD_CODEC(T)                                                                         \
  template <>                                                                                              \
  std::expected<T, ::kvq::serial::Error> kvq::serial::DeclaredRecord<T>::read(const Value& v,              \
                                                                              ReadContext& cx) {           \
    return RecordCodec<T>::read(v, cx);                                                                    \
  }                                                                                                        \
  template <>                                                                                              \
  ::kvq::serial::Value kvq::serial::DeclaredRecord<T>::write(const T& x, const WriteContext& w) {          \
    return RecordCodec<T>::write(x, w);                                                                    \
  }                                                                                                        \
  template <>                                                                                              \
  ::kvq::serial::Value kvq::serial::DeclaredRecord<T>::schema(SchemaGenerator& g) {                        \
    return RecordCodec<T>::schema(g);                                                                      \
  }                                                                                                        \
  template <>                                                                                              \
  ::kvq::serial::Value kvq::serial::DeclaredRecord<T>::schema_in_place(SchemaGenerator& g) {               \
    return RecordCodec<T>::schema_in_place(g);                                                             \
  }

// The root schema document of a record type.
template <DescribedRecord T>
Value root_schema() {
  using Tables = detail::RecordTables<T>;
  return SchemaGenerator::root(Tables::schema_name, Tables::identity, &RecordCodec<T>::schema_in_place);
}

}  // namespace kvq::serial
