/*
 * Renders syntax trees as short text, so that a test can compare a whole tree with one string. The
 * two public overloads visit the node and call each other through the pair helper, since a
 * comparison is a boolean node with numeric children. Identifiers and window bounds have their own
 * helpers.
 */
#include "lang/tree_text.hpp"

#include <array>

#include <fmt/format.h>

namespace kvq::lang::testing {

namespace {

// An unresolved name shows its options and its position, so a.b:{k="v", w} at offset 0 becomes
// a.b{k="v", "w"}@0. Any bound field is just "field", so two different fields look alike here.
std::string id_text(const Identifier& id) {
  if (const auto* local = std::get_if<Identifier::Local>(&id.value)) return "local:" + local->name;
  if (std::holds_alternative<Identifier::Field>(id.value)) return "field";
  const auto& raw = std::get<Identifier::Unchecked>(id.value).raw;
  std::string out = raw.name;
  if (!raw.options.empty()) {
    out += '{';
    for (std::size_t i = 0; i < raw.options.size(); ++i) {
      const auto& [name, value] = raw.options[i];
      if (i) out += ", ";
      if (name.kind == core::OptionName::Kind::Named) out += name.name + "=";
      out += '"' + value.text + '"';
    }
    out += '}';
  }
  return fmt::format("{}@{}", out, raw.position);
}

std::string bound_text(const BoundExpr& b) {
  // Indexed by the unit's numeric value, so the order must follow the enumerators of
  // TimeExpr::Unit. A delay of 7 days reads Days(7).
  static constexpr std::array<const char*, 4> kUnits{"Weeks", "Days", "Hours", "Minutes"};
  if (std::holds_alternative<BoundExpr::LastUpdate>(b.value)) return "LastUpdate";
  if (std::holds_alternative<BoundExpr::CurrentTime>(b.value)) return "CurrentTime";
  if (const auto* d = std::get_if<BoundExpr::DelayedCurrentTime>(&b.value))
    return fmt::format("{}({})", kUnits[static_cast<std::size_t>(d->delay.unit)], d->delay.count);
  return "ExactTime(" + std::get<BoundExpr::ExactTime>(b.value).time.to_string() + ")";
}

// Writes a node with two children in prefix form, so 1 + 2 becomes Add(1, 2). Overloading picks
// the numeric or the boolean version for the children.
template <class Node>
std::string pair_text(const char* name, const Node& node) {
  return fmt::format("{}({}, {})", name, tree_text(*node.left), tree_text(*node.right));
}

}  // namespace

std::string tree_text(const NumExpr& e) {
  // Indexed by the variant's active alternative, so the order must match the alternatives of
  // NumExpr's node.
  static constexpr std::array<const char*, 9> kNames{"Literal", "Identifier", "Add",  "Sub",        "Mul",
                                                     "Div",     "Pow",        "Call", "Aggregation"};
  const char* name = kNames[e.node.index()];
  return std::visit(
      [&](const auto& n) -> std::string {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, NumExpr::Literal>) {
          return n.value.to_string();
        } else if constexpr (std::is_same_v<N, NumExpr::Identifier>) {
          return id_text(n.id);
        } else if constexpr (std::is_same_v<N, NumExpr::Call>) {
          std::string args;
          for (std::size_t i = 0; i < n.args.size(); ++i) args += (i ? ", " : "") + tree_text(n.args[i]);
          return n.name + "(" + args + ")";
        } else if constexpr (std::is_same_v<N, NumExpr::Aggregation>) {
          // Only a bare identifier is accepted as the series. For a function applied to one,
          // std::get throws std::bad_variant_access.
          const auto& series = std::get<VecExpr::Identifier>(n.series.node);
          return fmt::format("{}({}, {}, {})", n.name, id_text(series.id), bound_text(n.window.begin),
                             bound_text(n.window.end));
        } else {
          // Takes the remaining kinds, which must have `left` and `right`. A new kind without them
          // does not compile until it gets its own branch.
          return pair_text(name, n);
        }
      },
      e.node);
}

std::string tree_text(const BoolExpr& e) {
  // Follows the order of BoolExpr's alternatives, which differs from NumExpr's in having the
  // literal last.
  static constexpr std::array<const char*, 10> kNames{"Eq", "Ne",  "Lt", "Le",  "Gt",
                                                      "Ge", "And", "Or", "Not", "Literal"};
  const char* name = kNames[e.node.index()];
  return std::visit(
      [&](const auto& n) -> std::string {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, BoolExpr::Literal>) {
          return n.value ? "true" : "false";
        } else if constexpr (std::is_same_v<N, BoolExpr::Not>) {
          return "Not(" + tree_text(*n.operand) + ")";
        } else {
          return pair_text(name, n);
        }
      },
      e.node);
}

}  // namespace kvq::lang::testing
