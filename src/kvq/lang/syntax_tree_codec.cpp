#include "kvq/lang/syntax_tree_codec.hpp"

#include <array>
#include <span>

#include <fmt/format.h>

#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/core/raw_identifier_codec.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/serial/sequence_end.hpp"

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

namespace {

using lang::BoolExpr;
using lang::BoundExpr;
using lang::NumExpr;
using lang::Statement;
using lang::TimeExpr;
using lang::VecExpr;

// Variant names, in the order of the variants.
constexpr std::array<std::string_view, 3> kIdentifierVariants{"Unchecked", "Field", "Local"};
constexpr std::array<std::string_view, 4> kTimeVariants{"Weeks", "Days", "Hours", "Minutes"};
constexpr std::array<std::string_view, 4> kBoundVariants{"LastUpdate", "CurrentTime", "DelayedCurrentTime",
                                                         "ExactTime"};
constexpr std::array<std::string_view, 2> kVecVariants{"Identifier", "Call1"};
constexpr std::array<std::string_view, 9> kNumVariants{"Literal", "Identifier", "Add",  "Sub",        "Mul",
                                                       "Div",     "Pow",        "Call", "Aggregation"};
constexpr std::array<std::string_view, 10> kBoolVariants{"Eq", "Ne",  "Lt", "Le",  "Gt",
                                                         "Ge", "And", "Or", "Not", "Literal"};
constexpr std::array<std::string_view, 3> kStatementVariants{"Assign", "IfElse", "Return"};

template <class T>
using Read = std::expected<T, Error>;

#define KVQ_TRY(var, expr)   \
  auto var = (expr);         \
  if (!var) return std::unexpected(std::move(var.error()))

template <class T>
Read<T> read_as(const Value& v, ReadContext& cx) {
  return Codec<T>::read(v, cx);
}

template <class T>
Value write_as(const T& x, const WriteContext& w) {
  return Codec<T>::write(x, w);
}

// A variant without fields: its name alone, or {"Name":null}.
Read<void> unit_body(const VariantChoice& c, const ReadContext& cx) {
  if (!c.body) return {};
  return read_unit(*c.body, cx);
}

// The body of a variant that holds one field.
Read<const Value*> newtype_body(const VariantChoice& c, const ReadContext& cx) {
  return expect_body(c, cx, "newtype variant");
}

// The array of a variant with `count` fields: "tuple variant T::V" when it is no
// array, "... with N elements" when it is short, "trailing characters" when long.
Read<std::span<const Value>> tuple_body(const VariantChoice& c, const ReadContext& cx, std::string_view type,
                                        std::span<const std::string_view> names, std::size_t count) {
  KVQ_TRY(body, expect_body(c, cx, "tuple variant"));
  const std::string expected = fmt::format("tuple variant {}::{}", type, names[c.index]);
  const Value& array = **body;
  if (!array.is_array()) return std::unexpected(cx.invalid_type(array, expected));
  const std::size_t found = array.items().size();
  if (found < count)
    return std::unexpected(
        cx.at_end(errors::invalid_length(found, fmt::format("{} with {} elements", expected, count)), array));
  if (found > count) return std::unexpected(extra_elements(array, cx, count));
  return array.items();
}

// Two operands of one type, left first.
template <class Node, class Operand>
Read<Node> read_operands(std::span<const Value> fields, ReadContext& cx) {
  KVQ_TRY(left, read_as<Operand>(fields[0], cx));
  KVQ_TRY(right, read_as<Operand>(fields[1], cx));
  return Node{std::move(*left), std::move(*right)};
}

// The variant at index I of the result's node, read from its two operands.
template <class Result, std::size_t I, class Operand>
Read<Result> read_pair_variant(std::span<const Value> fields, ReadContext& cx) {
  using Node = std::variant_alternative_t<I, decltype(Result::node)>;
  KVQ_TRY(node, (read_operands<Node, Operand>(fields, cx)));
  return Result{std::move(*node)};
}

// The two-operand variant at `index`, one of First, First + 1, ...
template <class Result, class Operand, std::size_t First, std::size_t... I>
Read<Result> read_pair_by_index(std::size_t index, std::span<const Value> fields, ReadContext& cx,
                                std::index_sequence<I...>) {
  Read<Result> out = std::unexpected(Error());
  ((index == First + I ? (out = read_pair_variant<Result, First + I, Operand>(fields, cx), true) : false) || ...);
  return out;
}

// {"Name":[fields...]}, the fields moved in (a braced list would copy each subtree).
template <class... Fields>
Value tuple(std::string_view variant, Fields... fields) {
  std::vector<Value> items;
  items.reserve(sizeof...(Fields));
  (items.push_back(std::move(fields)), ...);
  return external(variant, Value::array(std::move(items)));
}

template <class Operand, class Node>
Value write_operands(std::string_view variant, const Node& node, const WriteContext& w) {
  return tuple(variant, write_as<Operand>(*node.left, w), write_as<Operand>(*node.right, w));
}

template <class T>
Value write_list(const std::vector<T>& items, const WriteContext& w) {
  return Codec<std::vector<T>>::write(items, w);
}

}  // namespace

// Identifier: {"Unchecked":R}, {"Field":F}, {"Local":name}.
Read<lang::Identifier> Codec<lang::Identifier>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "Identifier", kIdentifierVariants));
  KVQ_TRY(body, newtype_body(*choice, cx));
  switch (choice->index) {
    case 0: {
      KVQ_TRY(raw, read_as<core::RawIdentifier>(**body, cx));
      return lang::Identifier{lang::Identifier::Unchecked{std::move(*raw)}};
    }
    case 1: {
      KVQ_TRY(field, read_as<fields::SimulationField>(**body, cx));
      return lang::Identifier{lang::Identifier::Field{std::move(*field)}};
    }
    default: {
      KVQ_TRY(name, read_string(**body, cx));
      return lang::Identifier{lang::Identifier::Local{std::move(*name)}};
    }
  }
}

Value Codec<lang::Identifier>::write(const lang::Identifier& x, const WriteContext& w) {
  const std::string_view name = kIdentifierVariants[x.value.index()];
  if (const auto* raw = std::get_if<lang::Identifier::Unchecked>(&x.value))
    return external(name, write_as(raw->raw, w));
  if (const auto* field = std::get_if<lang::Identifier::Field>(&x.value))
    return external(name, write_as(field->field, w));
  return external(name, Value::text(std::get<lang::Identifier::Local>(x.value).name));
}

// TimeExpr: {"Days":n} and likewise, n a signed 64-bit integer.
Read<TimeExpr> Codec<TimeExpr>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "TimeExpr", kTimeVariants));
  KVQ_TRY(body, newtype_body(*choice, cx));
  KVQ_TRY(count, read_as<std::int64_t>(**body, cx));
  return TimeExpr{static_cast<TimeExpr::Unit>(choice->index), *count};
}

Value Codec<TimeExpr>::write(const TimeExpr& x, const WriteContext&) {
  return external(kTimeVariants[static_cast<std::size_t>(x.unit)], Value::integer(x.count));
}

// BoundExpr: "LastUpdate", "CurrentTime", {"DelayedCurrentTime":T}, {"ExactTime":D}.
Read<BoundExpr> Codec<BoundExpr>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "BoundExpr", kBoundVariants));
  switch (choice->index) {
    case 0:
    case 1: {
      KVQ_TRY(unit, unit_body(*choice, cx));
      return choice->index == 0 ? BoundExpr{BoundExpr::LastUpdate{}} : BoundExpr{BoundExpr::CurrentTime{}};
    }
    case 2: {
      KVQ_TRY(body, newtype_body(*choice, cx));
      KVQ_TRY(delay, read_as<TimeExpr>(**body, cx));
      return BoundExpr{BoundExpr::DelayedCurrentTime{*delay}};
    }
    default: {
      KVQ_TRY(body, newtype_body(*choice, cx));
      KVQ_TRY(time, read_as<decimal::Decimal>(**body, cx));
      return BoundExpr{BoundExpr::ExactTime{*time}};
    }
  }
}

Value Codec<BoundExpr>::write(const BoundExpr& x, const WriteContext& w) {
  const std::string_view name = kBoundVariants[x.value.index()];
  if (const auto* delayed = std::get_if<BoundExpr::DelayedCurrentTime>(&x.value))
    return external(name, write_as(delayed->delay, w));
  if (const auto* exact = std::get_if<BoundExpr::ExactTime>(&x.value)) return external(name, write_as(exact->time, w));
  return unit_variant(name);
}

Read<lang::Window> Codec<lang::Window>::read(const Value& v, ReadContext& cx) {
  return RecordCodec<lang::Window>::read(v, cx);
}

Value Codec<lang::Window>::write(const lang::Window& x, const WriteContext& w) {
  return RecordCodec<lang::Window>::write(x, w);
}

// VecExpr: {"Identifier":I} or {"Call1":[name,I]}.
Read<VecExpr> Codec<VecExpr>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "VecExpr", kVecVariants));
  if (choice->index == 0) {
    KVQ_TRY(body, newtype_body(*choice, cx));
    KVQ_TRY(id, read_as<lang::Identifier>(**body, cx));
    return VecExpr{VecExpr::Identifier{std::move(*id)}};
  }
  KVQ_TRY(fields, tuple_body(*choice, cx, "VecExpr", kVecVariants, 2));
  KVQ_TRY(name, read_string((*fields)[0], cx));
  KVQ_TRY(id, read_as<lang::Identifier>((*fields)[1], cx));
  return VecExpr{VecExpr::Call1{std::move(*name), std::move(*id)}};
}

Value Codec<VecExpr>::write(const VecExpr& x, const WriteContext& w) {
  if (const auto* id = std::get_if<VecExpr::Identifier>(&x.node)) return external("Identifier", write_as(id->id, w));
  const auto& call = std::get<VecExpr::Call1>(x.node);
  return tuple("Call1", Value::text(call.name), write_as(call.id, w));
}

// NumExpr: {"Literal":D}, {"Identifier":I}, {"Add":[N,N]} ..., {"Call":[name,[N...]]},
// {"Aggregation":[name,V,W]}.
Read<NumExpr> Codec<NumExpr>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "NumExpr", kNumVariants));
  switch (choice->index) {
    case 0: {
      KVQ_TRY(body, newtype_body(*choice, cx));
      KVQ_TRY(value, read_as<decimal::Decimal>(**body, cx));
      return NumExpr{NumExpr::Literal{*value}};
    }
    case 1: {
      KVQ_TRY(body, newtype_body(*choice, cx));
      KVQ_TRY(id, read_as<lang::Identifier>(**body, cx));
      return NumExpr{NumExpr::Identifier{std::move(*id)}};
    }
    case 7: {
      KVQ_TRY(fields, tuple_body(*choice, cx, "NumExpr", kNumVariants, 2));
      KVQ_TRY(name, read_string((*fields)[0], cx));
      KVQ_TRY(args, read_as<std::vector<NumExpr>>((*fields)[1], cx));
      return NumExpr{NumExpr::Call{std::move(*name), std::move(*args)}};
    }
    case 8: {
      KVQ_TRY(fields, tuple_body(*choice, cx, "NumExpr", kNumVariants, 3));
      KVQ_TRY(name, read_string((*fields)[0], cx));
      KVQ_TRY(series, read_as<VecExpr>((*fields)[1], cx));
      KVQ_TRY(window, read_as<lang::Window>((*fields)[2], cx));
      return NumExpr{NumExpr::Aggregation{std::move(*name), std::move(*series), std::move(*window)}};
    }
    default: {
      KVQ_TRY(fields, tuple_body(*choice, cx, "NumExpr", kNumVariants, 2));
      return read_pair_by_index<NumExpr, NumExpr, 2>(choice->index, *fields, cx, std::make_index_sequence<5>());
    }
  }
}

Value Codec<NumExpr>::write(const NumExpr& x, const WriteContext& w) {
  const std::string_view name = kNumVariants[x.node.index()];
  return std::visit(
      [&](const auto& node) -> Value {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, NumExpr::Literal>) {
          return external(name, write_as(node.value, w));
        } else if constexpr (std::is_same_v<Node, NumExpr::Identifier>) {
          return external(name, write_as(node.id, w));
        } else if constexpr (std::is_same_v<Node, NumExpr::Call>) {
          return tuple(name, Value::text(node.name), write_list(node.args, w));
        } else if constexpr (std::is_same_v<Node, NumExpr::Aggregation>) {
          return tuple(name, Value::text(node.name), write_as(node.series, w), write_as(node.window, w));
        } else {
          return write_operands<NumExpr>(name, node, w);
        }
      },
      x.node);
}

// BoolExpr: {"Eq":[N,N]} ..., {"And":[B,B]}, {"Or":[B,B]}, {"Not":B}, {"Literal":bool}.
Read<BoolExpr> Codec<BoolExpr>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "BoolExpr", kBoolVariants));
  if (choice->index < 6) {
    KVQ_TRY(fields, tuple_body(*choice, cx, "BoolExpr", kBoolVariants, 2));
    return read_pair_by_index<BoolExpr, NumExpr, 0>(choice->index, *fields, cx, std::make_index_sequence<6>());
  }
  if (choice->index < 8) {
    KVQ_TRY(fields, tuple_body(*choice, cx, "BoolExpr", kBoolVariants, 2));
    return read_pair_by_index<BoolExpr, BoolExpr, 6>(choice->index, *fields, cx, std::make_index_sequence<2>());
  }
  KVQ_TRY(body, newtype_body(*choice, cx));
  if (choice->index == 8) {
    KVQ_TRY(operand, read_as<BoolExpr>(**body, cx));
    return BoolExpr{BoolExpr::Not{std::move(*operand)}};
  }
  KVQ_TRY(value, read_bool(**body, cx));
  return BoolExpr{BoolExpr::Literal{*value}};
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
          return write_operands<NumExpr>(name, node, w);
        }
      },
      x.node);
}

// Statement: {"Assign":[name,N]}, {"IfElse":[B,[S...],[S...]]}, {"Return":N}.
Read<Statement> Codec<Statement>::read(const Value& v, ReadContext& cx) {
  KVQ_TRY(choice, read_external(v, cx, "Statement", kStatementVariants));
  switch (choice->index) {
    case 0: {
      KVQ_TRY(fields, tuple_body(*choice, cx, "Statement", kStatementVariants, 2));
      KVQ_TRY(name, read_string((*fields)[0], cx));
      KVQ_TRY(value, read_as<NumExpr>((*fields)[1], cx));
      return Statement{Statement::Assign{std::move(*name), std::move(*value)}};
    }
    case 1: {
      KVQ_TRY(fields, tuple_body(*choice, cx, "Statement", kStatementVariants, 3));
      KVQ_TRY(condition, read_as<BoolExpr>((*fields)[0], cx));
      KVQ_TRY(then_branch, read_as<std::vector<Statement>>((*fields)[1], cx));
      KVQ_TRY(else_branch, read_as<std::vector<Statement>>((*fields)[2], cx));
      return Statement{Statement::IfElse{std::move(*condition), std::move(*then_branch), std::move(*else_branch)}};
    }
    default: {
      KVQ_TRY(body, newtype_body(*choice, cx));
      KVQ_TRY(value, read_as<NumExpr>(**body, cx));
      return Statement{Statement::Return{std::move(*value)}};
    }
  }
}

Value Codec<Statement>::write(const Statement& x, const WriteContext& w) {
  const std::string_view name = kStatementVariants[x.node.index()];
  if (const auto* assign = std::get_if<Statement::Assign>(&x.node))
    return tuple(name, Value::text(assign->name), write_as(*assign->value, w));
  if (const auto* branch = std::get_if<Statement::IfElse>(&x.node))
    return tuple(name, write_as(*branch->condition, w), write_list(branch->then_branch, w),
                 write_list(branch->else_branch, w));
  return external(name, write_as(*std::get<Statement::Return>(x.node).value, w));
}

Read<lang::CustomFunction> Codec<lang::CustomFunction>::read(const Value& v, ReadContext& cx) {
  return RecordCodec<lang::CustomFunction>::read(v, cx);
}

Value Codec<lang::CustomFunction>::write(const lang::CustomFunction& x, const WriteContext& w) {
  return RecordCodec<lang::CustomFunction>::write(x, w);
}

}  // namespace kvq::serial
