#pragma once
// The one description of a record: its name, its members in declaration order
// with their names, presence and codecs, and its reading rules. The reader, the
// writer, the MessagePack forms, the schema generator and the revertible field
// list all work from it, so a record's members are listed exactly once:
//
//   template <> struct kvq::serial::Description<Token> {
//     static constexpr auto value = record<Token>("Token",
//         field("name", &Token::name),
//         field("decimals", &Token::decimals),
//         field("note", &Token::note, Presence::Optional),
//         field("holdings", &Token::holdings).with<HoldingsCodec>());  // a codec of its own
//   };
//
// This header is light (no codec templates): a description may stand in the
// record's own header, where other layers (the revertible field list) need it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kvq/serial/error.hpp"

namespace kvq::serial {

template <class T, class Enable>
struct Codec;

template <class T>
struct Description;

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

// One member. `C` is its codec when it has one of its own (void: Codec<M>).
template <class T, class M, class C = void>
struct FieldDesc {
  std::string_view name;
  M T::* member;
  Presence presence = Presence::Required;
  bool flatten = false;
  std::string_view description = {};
  // What a value that does not read was expected to be, as a reading error states it
  // beside the field's path ("a timestamp in whole Unix seconds").
  Expectation expect = {};
  using Owner = T;
  using Type = M;
  using CodecType = std::conditional_t<std::is_void_v<C>, Codec<M, void>, C>;

  // The same member read and written by the codec `Other`.
  template <class Other>
  constexpr FieldDesc<T, M, Other> with() const {
    return {name, member, presence, flatten, description, expect};
  }
  constexpr FieldDesc expecting(Expectation expected) const {
    FieldDesc out = *this;
    out.expect = expected;
    return out;
  }
  constexpr FieldDesc expecting(std::string_view what, TextShape shape = TextShape::Any) const {
    return expecting(Expectation{what, shape});
  }
};

template <class T, class M>
constexpr FieldDesc<T, M> field(std::string_view name, M T::* member, Presence presence = Presence::Required,
                                std::string_view description = {}) {
  return {name, member, presence, false, description};
}

// A member whose own keys stand beside the record's keys. It is read from a map
// of the members the record does not know itself (in document order).
template <class T, class M>
constexpr FieldDesc<T, M> flatten(M T::* member) {
  return {{}, member, Presence::Required, true, {}};
}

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
concept DescribedRecord = InClassRecord<T> || requires { Description<T>::value; };

template <class T>
constexpr auto description_of() {
  if constexpr (InClassRecord<T>)
    return T::serial();
  else
    return Description<T>::value;
}

// The member pointers of a described record, in declaration order, as template
// arguments of `List` (the revertible field list is built this way).
template <template <auto...> class List, class T>
struct MembersOf {
  template <std::size_t... I>
  static auto expand(std::index_sequence<I...>) -> List<std::get<I>(description_of<T>().fields).member...>;
  using type = decltype(expand(std::make_index_sequence<decltype(description_of<T>())::size>{}));
};

}  // namespace kvq::serial
