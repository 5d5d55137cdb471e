/*
 * Converts syntax trees and custom functions to document values and back. Windows and custom
 * functions are keyed records; the other node types are tagged variants, written as the variant's
 * name around its content. Reading finds the name's position in a name table and uses that number
 * to pick the node type, and writing uses the variant's index to pick the name, so the tables and
 * the variant lists must keep the same order. Codecs call one another for nested nodes, so the
 * call depth follows the depth of the tree.
 */
#include "kvq/lang/syntax_tree_codec.hpp"

#include <array>
#include <optional>
#include <span>
#include <tuple>

#include "kvq/base/try.hpp"
#include "kvq/core/raw_identifier_codec.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::serial {

template <>
struct Description<lang::Window> {
  static constexpr auto value =
      record<lang::Window>("Window", field("begin", &lang::Window::begin), field("end", &lang::Window::end));
};

template <>
struct Description<lang::CustomFunction> {
  static constexpr auto value = record<lang::CustomFunction>(
      "CustomFunction", field("name", &lang::CustomFunction::name), field("args", &lang::CustomFunction::args),
      field("statements", &lang::CustomFunction::statements));
};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::lang::Window)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::lang::CustomFunction)

namespace kvq::serial {

namespace {

using lang::BoolExpr;
using lang::BoundExpr;
using lang::NumExpr;
using lang::Statement;
using lang::TimeExpr;
using lang::VecExpr;

// Variant names, in the order of the variants.
constexpr std::array<std::string_view, 3> kIdentifierVariants{"Unchecked", "Field", "Local"};
// The positions double as values of TimeExpr::Unit, which is cast from and to them, so the
// enumerators must stay in this order and count up from 0.
constexpr std::array<std::string_view, 4> kTimeVariants{"Weeks", "Days", "Hours", "Minutes"};
constexpr std::array<std::string_view, 4> kBoundVariants{"LastUpdate", "CurrentTime", "DelayedCurrentTime",
                                                         "ExactTime"};
constexpr std::array<std::string_view, 2> kVecVariants{"Identifier", "Call1"};
// The reader refers to these by number: 2 to 6 are the two-operand nodes, 7 is Call and 8 is
// Aggregation. Inserting a name means changing the variant list, the Binary indices and the
// reader's cases together.
constexpr std::array<std::string_view, 9> kNumVariants{"Literal", "Identifier", "Add",  "Sub",        "Mul",
                                                       "Div",     "Pow",        "Call", "Aggregation"};
// Here 0 to 5 compare numbers, 6 and 7 join conditions, and 8 and 9 are Not and Literal; the
// reader's range checks rest on these limits.
constexpr std::array<std::string_view, 10> kBoolVariants{"Eq", "Ne",  "Lt", "Le",  "Gt",
                                                         "Ge", "And", "Or", "Not", "Literal"};
constexpr std::array<std::string_view, 3> kStatementVariants{"Assign", "IfElse", "Return"};

// An enumeration's name and its variants' names, for the reader's expectations.
struct EnumNames {
  // Both members are views, so they must refer to storage that lasts, as the constant arrays above
  // do.
  std::string_view name;
  std::span<const std::string_view> variants;
};
constexpr EnumNames kIdentifier{"Identifier", kIdentifierVariants};
constexpr EnumNames kTime{"TimeExpr", kTimeVariants};
constexpr EnumNames kBound{"BoundExpr", kBoundVariants};
constexpr EnumNames kVec{"VecExpr", kVecVariants};
constexpr EnumNames kNum{"NumExpr", kNumVariants};
constexpr EnumNames kBool{"BoolExpr", kBoolVariants};
constexpr EnumNames kStatement{"Statement", kStatementVariants};

template <class T>
using Read = std::expected<T, Error>;

template <class Result, class F>
Read<Result> read_enum(Reader& r, const EnumNames& e, F&& read_variant) {
  return read_external<Result>(r, e.name, e.variants, std::forward<F>(read_variant));
}

template <class Result, std::size_t I>
using NodeAt = std::variant_alternative_t<I, std::remove_cvref_t<decltype(std::declval<Result>().node)>>;

// A variant of one field: {"Name":field}.
template <class Result, class Node, class Field>
Read<Result> read_newtype(VariantBody& b) {
  // Naming the Node type matters: several variants share a field type, so the field alone would
  // not tell which one to build. A failed field read returns its error from here.
  return Result{Node{KVQ_TRY(b.newtype<Field>())}};
}

// A variant of several fields, as the array of them: "tuple variant T::V" when
// the body is no array, "... with N elements" when it is short, the format's
// text for elements left over.
template <class Result, class Node, class... Fields>
Read<Result> read_tuple(VariantBody& b, const EnumNames& e) {
  // Optional slots let the elements arrive one at a time without first needing a default value of
  // each field type.
  std::tuple<std::optional<Fields>...> slots;
  KVQ_TRY(b.tuple(e.name, e.variants[b.index()], sizeof...(Fields), [&](Reader& r, std::size_t i) {
    return std::apply(
        [&](auto&... slot) {
          Step out;
          // The element number is known only at run time but the slot types only at compile time,
          // so the fold visits each slot and reads into the one whose position equals i. For i = 1
          // of two slots, the first is skipped and the second is filled.
          std::size_t at = 0;
          ((at++ == i ? (void)(out = read_into(r, slot)) : void()), ...);
          return out;
        },
        slots);
  }));
  // The slots are dereferenced unchecked: this point is reached only after the tuple read
  // succeeded, by which time each element has filled its slot.
  return std::apply([](auto&... slot) { return Result{Node{std::move(*slot)...}}; }, slots);
}

// The two-operand variant at the body's index, one of First, First + 1, ...
template <class Result, class Operand, std::size_t First, std::size_t... I>
Read<Result> read_operands(VariantBody& b, const EnumNames& e, std::index_sequence<I...>) {
  // A placeholder that the matching branch overwrites. The caller must pass an index from First up
  // to First plus the sequence length less one, or this blank error is what comes back. For Mul,
  // index 4 with First = 2 matches I = 2 and reads a NumExpr::Mul.
  Read<Result> out = std::unexpected(Error());
  ((b.index() == First + I ? (void)(out = read_tuple<Result, NodeAt<Result, First + I>, Operand, Operand>(b, e))
                           : void()),
   ...);
  return out;
}

template <class T>
Value write_as(const T& x, const WriteContext& w) {
  return Codec<T>::write(x, w);
}

// {"Name":[fields...]}, the fields moved in (a braced list would copy each subtree).
template <class... Fields>
Value tuple(std::string_view variant, Fields... fields) {
  // The fold pushes from left to right, so the array keeps the parameter order, which has to equal
  // the field order given to read_tuple for the same variant.
  std::vector<Value> items;
  items.reserve(sizeof...(Fields));
  (items.push_back(std::move(fields)), ...);
  return external(variant, Value::array(std::move(items)));
}

template <class Operand, class Node>
Value write_operands(std::string_view variant, const Node& node, const WriteContext& w) {
  // Operands sit in boxes and are dereferenced here; left goes first, which matters for Sub, Div,
  // Pow and the ordering comparisons.
  return tuple(variant, write_as<Operand>(*node.left, w), write_as<Operand>(*node.right, w));
}

template <class T>
Value write_list(const std::vector<T>& items, const WriteContext& w) {
  return Codec<std::vector<T>>::write(items, w);
}

}  // namespace

// Identifier: {"Unchecked":R}, {"Field":F}, {"Local":name}.
Read<lang::Identifier> Codec<lang::Identifier>::read(Reader& r) {
  using lang::Identifier;
  return read_enum<Identifier>(r, kIdentifier, [](VariantBody& b) {
    // The cases are positions in kIdentifierVariants; default stands for 2, the last of them.
    switch (b.index()) {
      case 0: return read_newtype<Identifier, Identifier::Unchecked, core::RawIdentifier>(b);
      case 1: return read_newtype<Identifier, Identifier::Field, fields::SimulationField>(b);
      default: return read_newtype<Identifier, Identifier::Local, std::string>(b);
    }
  });
}

Value Codec<lang::Identifier>::write(const lang::Identifier& x, const WriteContext& w) {
  const std::string_view name = kIdentifierVariants[x.value.index()];
  if (const auto* raw = std::get_if<lang::Identifier::Unchecked>(&x.value))
    return external(name, write_as(raw->raw, w));
  if (const auto* field = std::get_if<lang::Identifier::Field>(&x.value))
    return external(name, write_as(field->field, w));
  // Only Local is left once the two tests above have failed, so this get cannot throw for a
  // variant that holds a value.
  return external(name, Value::text(std::get<lang::Identifier::Local>(x.value).name));
}

// TimeExpr: {"Days":n} and likewise, n a signed 64-bit integer.
Read<TimeExpr> Codec<TimeExpr>::read(Reader& r) {
  return read_enum<TimeExpr>(r, kTime, [](VariantBody& b) -> Read<TimeExpr> {
    // {"Hours":3} has index 2, which casts to Unit::Hours, with a count of 3. The count is signed,
    // so a negative one is read as it stands.
    return TimeExpr{static_cast<TimeExpr::Unit>(b.index()), KVQ_TRY(b.newtype<std::int64_t>())};
  });
}

Value Codec<TimeExpr>::write(const TimeExpr& x, const WriteContext&) {
  return external(kTimeVariants[static_cast<std::size_t>(x.unit)], Value::integer(x.count));
}

// BoundExpr: "LastUpdate", "CurrentTime", {"DelayedCurrentTime":T}, {"ExactTime":D}.
Read<BoundExpr> Codec<BoundExpr>::read(Reader& r) {
  return read_enum<BoundExpr>(r, kBound, [](VariantBody& b) -> Read<BoundExpr> {
    switch (b.index()) {
      case 0:
      case 1: {
        // These two variants carry no field, so the body is checked to be a bare unit before
        // either value is built.
        KVQ_TRY(b.unit());
        return b.index() == 0 ? BoundExpr{BoundExpr::LastUpdate{}} : BoundExpr{BoundExpr::CurrentTime{}};
      }
      case 2: return read_newtype<BoundExpr, BoundExpr::DelayedCurrentTime, TimeExpr>(b);
      default: return read_newtype<BoundExpr, BoundExpr::ExactTime, decimal::Decimal>(b);
    }
  });
}

Value Codec<BoundExpr>::write(const BoundExpr& x, const WriteContext& w) {
  const std::string_view name = kBoundVariants[x.value.index()];
  if (const auto* delayed = std::get_if<BoundExpr::DelayedCurrentTime>(&x.value))
    return external(name, write_as(delayed->delay, w));
  if (const auto* exact = std::get_if<BoundExpr::ExactTime>(&x.value)) return external(name, write_as(exact->time, w));
  // LastUpdate and CurrentTime end up here and are written as the bare name, the form the unit
  // check in the reader expects.
  return unit_variant(name);
}

// VecExpr: {"Identifier":I} or {"Call1":[name,I]}.
Read<VecExpr> Codec<VecExpr>::read(Reader& r) {
  return read_enum<VecExpr>(r, kVec, [](VariantBody& b) {
    if (b.index() == 0) return read_newtype<VecExpr, VecExpr::Identifier, lang::Identifier>(b);
    return read_tuple<VecExpr, VecExpr::Call1, std::string, lang::Identifier>(b, kVec);
  });
}

Value Codec<VecExpr>::write(const VecExpr& x, const WriteContext& w) {
  // The names are spelled out here instead of taken from kVecVariants, so a change to that table
  // must be repeated in this function.
  if (const auto* id = std::get_if<VecExpr::Identifier>(&x.node)) return external("Identifier", write_as(id->id, w));
  const auto& call = std::get<VecExpr::Call1>(x.node);
  return tuple("Call1", Value::text(call.name), write_as(call.id, w));
}

// NumExpr: {"Literal":D}, {"Identifier":I}, {"Add":[N,N]} ..., {"Call":[name,[N...]]},
// {"Aggregation":[name,V,W]}.
Read<NumExpr> Codec<NumExpr>::read(Reader& r) {
  return read_enum<NumExpr>(r, kNum, [](VariantBody& b) {
    switch (b.index()) {
      case 0: return read_newtype<NumExpr, NumExpr::Literal, decimal::Decimal>(b);
      case 1: return read_newtype<NumExpr, NumExpr::Identifier, lang::Identifier>(b);
      // The arguments form one nested array: max(a, b) is stored as ["max",[a,b]], so the outer
      // tuple has two elements however many arguments the call has.
      case 7: return read_tuple<NumExpr, NumExpr::Call, std::string, std::vector<NumExpr>>(b, kNum);
      case 8: return read_tuple<NumExpr, NumExpr::Aggregation, std::string, VecExpr, lang::Window>(b, kNum);
      // Covers positions 2 to 6: {"Sub":[a,b]} has index 3, which is First = 2 plus I = 1.
      default: return read_operands<NumExpr, NumExpr, 2>(b, kNum, std::make_index_sequence<5>());
    }
  });
}

Value Codec<NumExpr>::write(const NumExpr& x, const WriteContext& w) {
  const std::string_view name = kNumVariants[x.node.index()];
  return std::visit(
      [&](const auto& node) -> Value {
        using Node = std::decay_t<decltype(node)>;
        // The tests must be if constexpr, since each branch uses members that the other node types
        // lack and would not compile for them.
        if constexpr (std::is_same_v<Node, NumExpr::Literal>) {
          return external(name, write_as(node.value, w));
        } else if constexpr (std::is_same_v<Node, NumExpr::Identifier>) {
          return external(name, write_as(node.id, w));
        } else if constexpr (std::is_same_v<Node, NumExpr::Call>) {
          return tuple(name, Value::text(node.name), write_list(node.args, w));
        } else if constexpr (std::is_same_v<Node, NumExpr::Aggregation>) {
          return tuple(name, Value::text(node.name), write_as(node.series, w), write_as(node.window, w));
        } else {
          // The remaining types are the five Binary ones, which share the members left and right.
          return write_operands<NumExpr>(name, node, w);
        }
      },
      x.node);
}

// BoolExpr: {"Eq":[N,N]} ..., {"And":[B,B]}, {"Or":[B,B]}, {"Not":B}, {"Literal":bool}.
Read<BoolExpr> Codec<BoolExpr>::read(Reader& r) {
  return read_enum<BoolExpr>(r, kBool, [](VariantBody& b) {
    // The split at 6 changes the operand type: comparisons hold numeric expressions, while And and
    // Or hold conditions. Or has index 7, so it matches First = 6 plus I = 1.
    if (b.index() < 6) return read_operands<BoolExpr, NumExpr, 0>(b, kBool, std::make_index_sequence<6>());
    if (b.index() < 8) return read_operands<BoolExpr, BoolExpr, 6>(b, kBool, std::make_index_sequence<2>());
    if (b.index() == 8) return read_newtype<BoolExpr, BoolExpr::Not, BoolExpr>(b);
    return read_newtype<BoolExpr, BoolExpr::Literal, bool>(b);
  });
}

Value Codec<BoolExpr>::write(const BoolExpr& x, const WriteContext& w) {
  const std::string_view name = kBoolVariants[x.node.index()];
  return std::visit(
      [&](const auto& node) -> Value {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, BoolExpr::Literal>) {
          return external(name, Value::boolean(node.value));
        } else if constexpr (std::is_same_v<Node, BoolExpr::Not>) {
          return external(name, write_as(*node.operand, w));
        } else if constexpr (std::is_same_v<Node, BoolExpr::And> || std::is_same_v<Node, BoolExpr::Or>) {
          return write_operands<BoolExpr>(name, node, w);
        } else {
          // The six comparisons land here. A new node joining two conditions must be added to the
          // test above, or its operands would be handed to the numeric codec.
          return write_operands<NumExpr>(name, node, w);
        }
      },
      x.node);
}

// Statement: {"Assign":[name,N]}, {"IfElse":[B,[S...],[S...]]}, {"Return":N}.
Read<Statement> Codec<Statement>::read(Reader& r) {
  return read_enum<Statement>(r, kStatement, [](VariantBody& b) {
    switch (b.index()) {
      case 0: return read_tuple<Statement, Statement::Assign, std::string, NumExpr>(b, kStatement);
      case 1:
        // The order is condition, then-branch, else-branch. Both branches have the same type, so
        // swapping them would still compile but reverse the meaning. All three elements are
        // needed, even when a branch has no statements.
        return read_tuple<Statement, Statement::IfElse, BoolExpr, std::vector<Statement>, std::vector<Statement>>(
            b, kStatement);
      default: return read_newtype<Statement, Statement::Return, NumExpr>(b);
    }
  });
}

Value Codec<Statement>::write(const Statement& x, const WriteContext& w) {
  const std::string_view name = kStatementVariants[x.node.index()];
  // The assigned value and the condition are held indirectly and dereferenced for writing, whereas
  // the branches are plain vectors and go through write_list.
  if (const auto* assign = std::get_if<Statement::Assign>(&x.node))
    return tuple(name, Value::text(assign->name), write_as(*assign->value, w));
  if (const auto* branch = std::get_if<Statement::IfElse>(&x.node))
    return tuple(name, write_as(*branch->condition, w), write_list(branch->then_branch, w),
                 write_list(branch->else_branch, w));
  return external(name, write_as(*std::get<Statement::Return>(x.node).value, w));
}

}  // namespace kvq::serial
