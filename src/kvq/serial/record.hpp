#pragma once
// The codec of a described record (record_desc.hpp): reader, writer and schema
// from the one description. Include this header only where a record's codec is
// instantiated (in .cpp files); headers declare the codec with
// `DeclaredRecord` (codec.hpp) and may hold the description itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "kvq/serial/codec.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {

// The type-independent part of a description, handed to the record reader.
struct RecordShape {
  std::string_view name;
  const std::string_view* names;  // per field, in declaration order
  const Presence* presence;
  const bool* flattened;
  const Expectation* expectations;  // per field
  std::size_t count;
  std::uint8_t flags;
};

// Reads the map or array form of a record, calling `field` for each field value
// found (index into the shape) and once for a flattened member, with a reader
// over the map of the members the record does not know. Checks duplicates,
// missing fields, lengths and unknown keys. Fields that may be missing and are
// are left as they were. An error about a field (its value, its absence, its
// repetition) or an unknown key leaves with that field's step on its path.
using FieldFn = Step (*)(void* self, std::size_t index, Reader& r);
Step read_record(Reader& r, const RecordShape& shape, void* self, FieldFn field);
// Merges a flattened member's written map into the record's map.
void merge_flattened(Value& record_map, Value flattened);
// "struct X with N elements", "tuple struct X with 1 element" ...
std::string record_expectation(const RecordShape& shape);

namespace detail {

template <class T>
struct RecordTables {
  static constexpr auto desc = description_of<T>();
  static constexpr std::size_t N = decltype(desc)::size;
  static constexpr auto names =
      std::apply([](const auto&... f) { return std::array<std::string_view, N>{f.name...}; }, desc.fields);
  static constexpr auto presence =
      std::apply([](const auto&... f) { return std::array<Presence, N>{f.presence...}; }, desc.fields);
  static constexpr auto flattened =
      std::apply([](const auto&... f) { return std::array<bool, N>{f.flatten...}; }, desc.fields);
  static constexpr auto descriptions =
      std::apply([](const auto&... f) { return std::array<std::string_view, N>{f.description...}; }, desc.fields);
  static constexpr auto expectations =
      std::apply([](const auto&... f) { return std::array<Expectation, N>{f.expect...}; }, desc.fields);
  static constexpr std::string_view schema_name = desc.schema_name.empty() ? desc.name : desc.schema_name;
  static constexpr std::string_view identity = desc.identity.empty() ? schema_name : desc.identity;
  static RecordShape shape() {
    return {desc.name, names.data(), presence.data(), flattened.data(), expectations.data(), N, desc.flags};
  }
};

// A record's members while it is read: the record itself when it can be
// default-constructed, else one optional slot per member, from which the record
// is built at the end (records whose members have no default, such as
// validated names).
template <class T>
struct ReadSlots {
  static constexpr bool in_place = std::is_default_constructible_v<T>;
  template <std::size_t... I>
  static auto slots_type(std::index_sequence<I...>) -> std::tuple<
      std::optional<typename std::remove_cvref_t<decltype(std::get<I>(RecordTables<T>::desc.fields))>::Type>...>;
  using Slots = std::conditional_t<in_place, T, decltype(slots_type(std::make_index_sequence<RecordTables<T>::N>{}))>;

  template <std::size_t I>
  static Step read(Slots& slots, Reader& r) {
    const auto& f = std::get<I>(RecordTables<T>::desc.fields);
    using F = std::remove_cvref_t<decltype(f)>;
    using C = typename F::CodecType;
    auto x = C::read(r);
    if (!x) return std::unexpected(std::move(x.error()));
    if constexpr (in_place)
      slots.*(f.member) = std::move(*x);
    else
      std::get<I>(slots).emplace(std::move(*x));
    return {};
  }

  template <std::size_t... I>
  static Step read_at(Slots& slots, std::size_t index, Reader& r, std::index_sequence<I...>) {
    Step out;
    ((index == I ? (void)(out = read<I>(slots, r)) : void()), ...);
    return out;
  }

  // A required member always has its value here; one that may be missing and
  // was is default-constructed.
  template <class M>
  static M take(std::optional<M>& slot) {
    if constexpr (std::is_default_constructible_v<M>) {
      if (!slot) return M{};
    }
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read_record checked it was present
    return *std::move(slot);
  }

  template <std::size_t... I>
  static T build(Slots& slots, std::index_sequence<I...>) {
    if constexpr (in_place) {
      return std::move(slots);
    } else {
      return T{take(std::get<I>(slots))...};
    }
  }
};

}  // namespace detail

// The keys the records take in a map, their own fields in order (a flattened member
// left out), one record after another: what a key none of them knows is offered,
// where an untagged form tried them all.
template <class... Records>
std::vector<std::string_view> own_field_names() {
  std::vector<std::string_view> out;
  (
      [&] {
        using Tables = detail::RecordTables<Records>;
        for (std::size_t i = 0; i < Tables::N; ++i)
          if (!Tables::flattened[i]) out.push_back(Tables::names[i]);
      }(),
      ...);
  return out;
}

template <class T>
struct RecordCodec {
  static std::expected<T, Error> read(Reader& r) {
    using Slots = detail::ReadSlots<T>;
    constexpr auto seq = std::make_index_sequence<detail::RecordTables<T>::N>{};
    typename Slots::Slots slots{};
    auto done = read_record(r, detail::RecordTables<T>::shape(), &slots, [](void* self, std::size_t i, Reader& fr) {
      return Slots::read_at(*static_cast<typename Slots::Slots*>(self), i, fr,
                            std::make_index_sequence<detail::RecordTables<T>::N>{});
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return Slots::build(slots, seq);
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
                using C = typename std::remove_cvref_t<decltype(f)>::CodecType;
                Value fv = C::write(x.*(f.member), w);
                if (positional)
                  out.push(std::move(fv));
                else if (f.flatten)
                  merge_flattened(out, std::move(fv));
                else
                  out.insert(Value::text(std::string(f.name)), std::move(fv));
              }(),
              ...);
        },
        desc.fields);
    return out;
  }

  // A flattened record's keywords are merged into the owner, so it is described in place.
  template <class C>
  static Value member_schema(SchemaGenerator& g, bool flattened) {
    if constexpr (requires(SchemaGenerator& other) { C::schema_in_place(other); }) {
      if (flattened) return C::schema_in_place(g);
    }
    return C::schema(g);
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
          return std::vector<Value>{
              member_schema<typename std::remove_cvref_t<decltype(f)>::CodecType>(g, f.flatten)...};
        },
        Tables::desc.fields);
    return record_schema(Tables::shape(), std::move(fields), Tables::descriptions.data(), Tables::desc.description);
  }
};

template <InClassRecord T>
struct Codec<T> : RecordCodec<T> {};

// Defines the codec that a header declared with `DeclaredRecord<T>`, from
// `Description<T>`; used once, in the .cpp file that holds (or includes) the
// description. KVQ_SERIAL_RECORD_READ_WRITE defines reading and writing alone,
// for records that appear in no generated schema (their schema functions stay
// undefined, so a use of them fails to link).
#define KVQ_SERIAL_RECORD_READ_WRITE(T)                                                           \
  template <>                                                                                     \
  std::expected<T, ::kvq::serial::Error> kvq::serial::DeclaredRecord<T>::read(Reader& r) {        \
    return RecordCodec<T>::read(r);                                                               \
  }                                                                                               \
  template <>                                                                                     \
  ::kvq::serial::Value kvq::serial::DeclaredRecord<T>::write(const T& x, const WriteContext& w) { \
    return RecordCodec<T>::write(x, w);                                                           \
  }

#define KVQ_SERIAL_RECORD_CODEC(T)                                                           \
  KVQ_SERIAL_RECORD_READ_WRITE(T)                                                            \
  template <>                                                                                \
  ::kvq::serial::Value kvq::serial::DeclaredRecord<T>::schema(SchemaGenerator& g) {          \
    return RecordCodec<T>::schema(g);                                                        \
  }                                                                                          \
  template <>                                                                                \
  ::kvq::serial::Value kvq::serial::DeclaredRecord<T>::schema_in_place(SchemaGenerator& g) { \
    return RecordCodec<T>::schema_in_place(g);                                               \
  }

// The root schema document of a record type.
template <DescribedRecord T>
Value root_schema() {
  using Tables = detail::RecordTables<T>;
  return SchemaGenerator::root(Tables::schema_name, Tables::identity, &RecordCodec<T>::schema_in_place);
}

}  // namespace kvq::serial
