#pragma once
// Change records of records (structs whose fields are reached through views).
//
// A record type lists its fields once. A record with a document form derives them
// from its description (kvq/serial/record_desc.hpp), so the two lists cannot drift:
//   template <> struct kvq::revertible::RecordFields<Pos>
//       : kvq::serial::MembersOf<kvq::revertible::Fields, Pos>::type {};
// any other names them:
//   template <> struct kvq::revertible::RecordFields<Pos>
//       : kvq::revertible::Fields<&Pos::tick, &Pos::owner> {};
// and its change type is then a variant of, in this order, `Set<Pos>` (the whole record
// before the change) and per field in declaration order `FieldChange<&Pos::f>` (the
// field's own change record) followed by `FieldSet<&Pos::f>` (the whole field before the
// change). A field whose type only changes as a whole has the field-set variant alone.
#include <type_traits>
#include <variant>

#include "kvq/revertible/held.hpp"
#include "kvq/revertible/revertible.hpp"

namespace kvq::revertible {

template <auto... Members>
struct Fields {
  using FieldList = Fields;
};

// Specialised by every record type, deriving from `Fields<...>`.
template <class R>
struct RecordFields {};

template <class R>
concept RevertibleRecord = requires { typename RecordFields<R>::FieldList; };

template <class>
struct MemberPointer;
template <class C, class F>
struct MemberPointer<F C::*> {
  using Class = C;
  using Field = F;
};

template <auto M>
using field_t = typename MemberPointer<decltype(M)>::Field;

template <class R>
struct Set {
  Held<R> old;
};
template <auto M>
struct FieldChange {
  change_t<field_t<M>> change;
};
template <auto M>
struct FieldSet {
  Held<field_t<M>> old;
};

namespace detail {

template <class... Ts>
struct TypeList {};

template <class... Lists>
struct Concat;
template <class... Ts>
struct Concat<TypeList<Ts...>> {
  using type = std::variant<Ts...>;
};
template <class... As, class... Bs, class... Rest>
struct Concat<TypeList<As...>, TypeList<Bs...>, Rest...> : Concat<TypeList<As..., Bs...>, Rest...> {};

template <auto M>
using FieldAlternatives =
    std::conditional_t<has_change_v<field_t<M>>, TypeList<FieldChange<M>, FieldSet<M>>, TypeList<FieldSet<M>>>;

template <class R, class List>
struct RecordVariant;
template <class R, auto... Ms>
struct RecordVariant<R, Fields<Ms...>> {
  using type = typename Concat<TypeList<Set<R>>, FieldAlternatives<Ms>...>::type;
};

template <class T>
struct FieldOf;
template <auto M>
struct FieldOf<FieldChange<M>> {
  static constexpr auto member = M;
};
template <auto M>
struct FieldOf<FieldSet<M>> {
  static constexpr auto member = M;
};

}  // namespace detail

template <RevertibleRecord R>
struct RecordChange {
  typename detail::RecordVariant<R, typename RecordFields<R>::FieldList>::type record;
};

template <RevertibleRecord R>
struct Revertible<R> {
  using Change = RecordChange<R>;
  static constexpr bool kHasChange = true;

  static void revert(R& target, Change&& change) {
    std::visit(
        [&target](auto&& record) {
          using C = std::decay_t<decltype(record)>;
          if constexpr (std::is_same_v<C, Set<R>>) {
            target = std::move(record.old).take();
          } else {
            constexpr auto member = detail::FieldOf<C>::member;
            if constexpr (std::is_same_v<C, FieldSet<member>>) {
              target.*member = std::move(record.old).take();
            } else {
              revertible::revert(target.*member, std::move(record.change));
            }
          }
        },
        std::move(change.record));
  }
};

}  // namespace kvq::revertible
