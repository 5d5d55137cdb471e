/*
 * Turns text into a syntax tree with the grammar, then walks the tree in place and replaces its
 * unchecked names by locals or registry fields. bound_number builds on bound_condition by parsing
 * an equation and taking its left side. A failure is recorded against the running test and a
 * placeholder is returned, so callers still get a usable value.
 */
#include "lang/bound_tree.hpp"

#include <gtest/gtest.h>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/lang/grammar.hpp"

namespace kvq::lang::testing {

namespace {

// Holds references, so the registry and the set of locals must outlive the walk.
struct Binder {
  const fields::SimulatorRegistry& registry;
  const std::set<std::string>& locals;

  void bind(Identifier& id) const {
    // Names that are already bound are left as they are.
    const auto* raw = std::get_if<Identifier::Unchecked>(&id.value);
    if (raw == nullptr) return;
    // Options rule out a local: a listed name that carries options is still looked up as a field.
    if (raw->raw.options.empty() && locals.contains(raw->raw.name)) {
      id.value = Identifier::Local{raw->raw.name};
      return;
    }
    id.value = Identifier::Field{field_of(registry, raw->raw.to_string())};
  }

  // Function and metric names are left unchecked. Nodes that match no branch, such as literals,
  // have nothing to bind.
  void operator()(NumExpr& e) const {
    std::visit(
        [&]<class N>(N& n) {
          if constexpr (std::is_same_v<N, NumExpr::Identifier>) {
            bind(n.id);
          } else if constexpr (std::is_same_v<N, NumExpr::Call>) {
            for (NumExpr& arg : n.args) (*this)(arg);
          } else if constexpr (std::is_same_v<N, NumExpr::Aggregation>) {
            std::visit([&](auto& s) { bind(s.id); }, n.series.node);
          } else if constexpr (requires { n.left; }) {
            (*this)(*n.left);
            (*this)(*n.right);
          }
        },
        e.node);
  }

  // Overload resolution picks the walk for the children: comparisons hand their numeric sides to
  // the overload above, while logical nodes recurse here.
  void operator()(BoolExpr& e) const {
    std::visit(
        [&]<class N>(N& n) {
          if constexpr (requires { n.operand; }) {
            (*this)(*n.operand);
          } else if constexpr (requires { n.left; }) {
            (*this)(*n.left);
            (*this)(*n.right);
          }
        },
        e.node);
  }
};

}  // namespace

fields::SimulationField field_of(const fields::SimulatorRegistry& registry, std::string_view name) {
  if (auto composed = core::parse_composed_identifier(name)) {
    if (auto field = registry.parse(*composed)) return std::move(*field);
  }
  ADD_FAILURE() << "no field " << name;
  return fields::BaseField{fields::DynField::make<fields::GlobalField>(fields::GlobalField::Kind::CurrentTime)};
}

BoolExpr bound_condition(std::string_view text, const fields::SimulatorRegistry& registry,
                         const std::set<std::string>& locals) {
  auto tree = grammar::condition(text);
  EXPECT_TRUE(tree) << text << ": " << tree.error().text();
  if (!tree) return BoolExpr{BoolExpr::Literal{false}};
  Binder{registry, locals}(*tree);
  return std::move(*tree);
}

NumExpr bound_number(std::string_view text, const fields::SimulatorRegistry& registry,
                     const std::set<std::string>& locals) {
  BoolExpr tree = bound_condition(std::string(text) + " = 0", registry, locals);
  // The root is an equation only if the text is one numeric expression. Text such as `a = 1 and b`
  // would put a conjunction there.
  const auto* eq = std::get_if<BoolExpr::Eq>(&tree.node);
  EXPECT_NE(eq, nullptr) << text;
  if (eq == nullptr) return NumExpr{NumExpr::Literal{}};
  return *eq->left;
}

}  // namespace kvq::lang::testing
