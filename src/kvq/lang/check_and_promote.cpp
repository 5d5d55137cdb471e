/*
 * Binds the names in a parsed expression tree to locals or simulator fields and checks its calls
 * and aggregations. The two traverse functions walk the tree recursively, a comparison leading
 * from the boolean walk into the numeric one, and hand names, calls and aggregations to a
 * CheckAndPromote visitor. The visitor rewrites name nodes in place with what promote_identifier
 * returns. The first error is passed straight up, and nodes bound before it stay bound.
 */
#include "kvq/lang/check_and_promote.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/lang/scalar_functions.hpp"

namespace kvq::lang {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Works for each alternative of VecExpr because they all carry a member named id; a new
// alternative without one fails to compile.
const Identifier& series_identifier(const VecExpr& series) {
  return std::visit([](const auto& node) -> const Identifier& { return node.id; }, series.node);
}

Identifier& series_identifier(VecExpr& series) {
  return std::visit([](auto& node) -> Identifier& { return node.id; }, series.node);
}

}  // namespace

std::expected<Identifier, ContextualFieldParseError> CheckAndPromote::promote_identifier(
    const SealedParameters& parameters, const Locals& scope, const Identifier& id) {
  const auto* unchecked = std::get_if<Identifier::Unchecked>(&id.value);
  // Running the pass twice over one tree ends here, since names bound by the first run are no
  // longer Unchecked.
  if (!unchecked) kvq::panic("the checking pass met a name that is already bound");
  const core::RawIdentifier& raw = unchecked->raw;
  // A name that carries options is taken as a field even when a local of that name exists.
  if (raw.options.empty() && scope.contains(raw.name)) return Identifier{Identifier::Local{raw.name}};
  // One rendering serves both as the text to parse and as the name in the error, so foo at
  // position 4 fails as 'foo' starting at position 4.
  std::string text = raw.to_string();
  auto field = parameters.parse_field(text);
  if (!field)
    return std::unexpected(ContextualFieldParseError{fmt::format("'{}' starting at position {}", text, raw.position),
                                                     std::move(field.error())});
  return Identifier{Identifier::Field{std::move(*field)}};
}

std::expected<void, LangError> CheckAndPromote::visit_num_identifier(NumExpr& node, const Identifier& id) const {
  auto promoted = promote_identifier(*parameters_, *scope_, id);
  if (!promoted) return std::unexpected(LangError(std::move(promoted.error())));
  node.node = NumExpr::Identifier{std::move(*promoted)};
  return {};
}

std::expected<void, LangError> CheckAndPromote::visit_vec_identifier(VecExpr& series, const Identifier& id) const {
  auto promoted = promote_identifier(*parameters_, *scope_, id);
  if (!promoted) return std::unexpected(LangError(std::move(promoted.error())));
  // Tested on the promoted name, as only promotion tells a local from a field; the series itself
  // is still unchanged here.
  if (std::holds_alternative<Identifier::Local>(promoted->value))
    return std::unexpected(LangError(std::string(kLocalInAggregation)));
  series_identifier(series) = std::move(*promoted);
  return {};
}

std::expected<void, LangError> CheckAndPromote::check_call(const NumExpr::Call& call) const {
  // Scalar functions are looked up by name and count together, while a custom function is found by
  // name and its count compared afterwards. A custom f of two arguments called with three is
  // reported as undefined with 3 arguments.
  if (lookup_scalar_function(call.name, call.args.size())) return {};
  const CustomFunction* custom = parameters_->custom_function(call.name);
  if (custom && custom->args.size() == call.args.size()) return {};
  return std::unexpected(
      LangError(fmt::format("Undefined function {} (with {} arguments)", call.name, call.args.size())));
}

std::expected<void, LangError> CheckAndPromote::check_aggregation(const NumExpr::Aggregation& aggregation) {
  if (auto found = lookup_metric_function(aggregation.name); !found)
    return std::unexpected(LangError(UnknownMetricFunction{aggregation.name}, found.error().message()));
  // This holds only once visit_vec_identifier has bound the series, so the check must come after
  // it.
  if (!std::holds_alternative<Identifier::Field>(series_identifier(aggregation.series).value))
    kvq::panic("an aggregation's series is not a field after the checking pass");
  return {};
}

std::expected<void, LangError> traverse_mut_num_expr(NumExpr& expr, const CheckAndPromote& visitor) {
  using Result = std::expected<void, LangError>;
  // The last lambda is generic and takes the alternatives not named before it, since an exact
  // non-template match wins over it. A new kind of node without left and right children needs its
  // own lambda.
  return std::visit(Overloaded{
                        [](NumExpr::Literal&) -> Result { return {}; },
                        [&](NumExpr::Identifier& node) -> Result {
                          const Identifier id = node.id;  // the node is replaced while promoting
                          return visitor.visit_num_identifier(expr, id);
                        },
                        [&](NumExpr::Call& call) -> Result {
                          // Arguments come first, so f(x) with both names unknown reports x.
                          for (NumExpr& arg : call.args)
                            if (auto done = traverse_mut_num_expr(arg, visitor); !done) return done;
                          return visitor.check_call(call);
                        },
                        [&](NumExpr::Aggregation& aggregation) -> Result {
                          const Identifier id = series_identifier(aggregation.series);
                          if (auto done = visitor.visit_vec_identifier(aggregation.series, id); !done) return done;
                          return CheckAndPromote::check_aggregation(aggregation);
                        },
                        [&](auto& binary) -> Result {
                          if (auto done = traverse_mut_num_expr(*binary.left, visitor); !done) return done;
                          return traverse_mut_num_expr(*binary.right, visitor);
                        },
                    },
                    expr.node);
}

std::expected<void, LangError> traverse_mut_bool_expr(BoolExpr& expr, const CheckAndPromote& visitor) {
  using Result = std::expected<void, LangError>;
  return std::visit(Overloaded{
                        [](BoolExpr::Literal&) -> Result { return {}; },
                        [&](BoolExpr::Not& node) -> Result { return traverse_mut_bool_expr(*node.operand, visitor); },
                        [&]<std::size_t I>(BoolExpr::Logic<I>& node) -> Result {
                          if (auto done = traverse_mut_bool_expr(*node.left, visitor); !done) return done;
                          return traverse_mut_bool_expr(*node.right, visitor);
                        },
                        [&]<std::size_t I>(BoolExpr::Compare<I>& node) -> Result {
                          if (auto done = traverse_mut_num_expr(*node.left, visitor); !done) return done;
                          return traverse_mut_num_expr(*node.right, visitor);
                        },
                    },
                    expr.node);
}

}  // namespace kvq::lang
