// The structure of conditions: boolean and numeric operator precedence, the
// atoms, calls and aggregations.
#include "kvq/lang/grammar.hpp"

#include <array>

#include "kvq/lang/detail/condition_parser.hpp"
#include "kvq/lang/detail/syntax_hints.hpp"
#include "kvq/lang/detail/tree_depth.hpp"

namespace kvq::lang::grammar {

namespace {

// Open nested rules (atoms and operator levels) allowed at once: far more than
// any tree the depth limit accepts needs, few enough for any thread's stack.
constexpr int kMaxNesting = 256;

// Boolean levels, loosest first; the operand of NOT sits at level 3.
constexpr int kOrLevel = 1, kAndLevel = 2, kNotOperandLevel = 3;

constexpr std::array<InfixOperator, 2> kOrOperators{{{"OR", 7, 0}, {"or", 7, 1}}};
constexpr std::array<InfixOperator, 2> kAndOperators{{{"AND", 6, 2}, {"and", 6, 3}}};

// Numeric levels, loosest first; within a level the operators are tried in order.
constexpr std::array<std::array<InfixOperator, 2>, 3> kNumOperators{{
    {{{"+", 2, 4}, {"-", 3, 5}}},
    {{{"*", 4, 6}, {"/", 5, 7}}},
    {{{"**", 6, 8}, {"^", 6, 9}}},
}};
constexpr int kPowLevel = 2;  // right-associative

constexpr std::array<std::string_view, 5> kComparisons{"=", "<", "<=", ">", ">="};

BoolExpr make_logic(std::size_t variant, BoolExpr left, BoolExpr right) {
  if (variant == 6) return {BoolExpr::And{std::move(left), std::move(right)}};
  return {BoolExpr::Or{std::move(left), std::move(right)}};
}

NumExpr make_binary(std::size_t variant, NumExpr left, NumExpr right) {
  switch (variant) {
    case 2: return {NumExpr::Add{std::move(left), std::move(right)}};
    case 3: return {NumExpr::Sub{std::move(left), std::move(right)}};
    case 4: return {NumExpr::Mul{std::move(left), std::move(right)}};
    case 5: return {NumExpr::Div{std::move(left), std::move(right)}};
    default: return {NumExpr::Pow{std::move(left), std::move(right)}};
  }
}

BoolExpr make_comparison(std::size_t which, NumExpr left, NumExpr right) {
  switch (which) {
    case 0: return {BoolExpr::Eq{std::move(left), std::move(right)}};
    case 1: return {BoolExpr::Lt{std::move(left), std::move(right)}};
    case 2: return {BoolExpr::Le{std::move(left), std::move(right)}};
    case 3: return {BoolExpr::Gt{std::move(left), std::move(right)}};
    default: return {BoolExpr::Ge{std::move(left), std::move(right)}};
  }
}

}  // namespace

std::expected<BoolExpr, LangError> condition(std::string_view text) { return ConditionParser(text).run(); }

ConditionParser::ConditionParser(std::string_view text) : p_(text), failed_infix_(text.size() + 1, 0) {}

ConditionParser::NestingGuard::NestingGuard(ConditionParser& parser) : parser_(parser) {
  if (++parser_.nesting_ > kMaxNesting) abort(LangError(std::string(kNestedTooDeeply)));
}

template <class T>
ConditionParser::Parsed<T> ConditionParser::checked(T node, std::uint32_t depth) {
  if (depth > kMaxTreeDepth) abort(LangError(std::string(kNestedTooDeeply)));
  return {std::move(node), depth};
}

std::expected<BoolExpr, LangError> ConditionParser::run() {
  try {
    whitespace();
    if (auto tree = bool_expr(kOrLevel)) {
      whitespace();
      if (p_.finish()) return std::move(tree->node);
    }
    core::GrammarError error = p_.error();
    if (auto hint = detail::what_to_write(p_.input(), error.location.offset)) {
      std::string text = *hint + ": " + error.to_string();
      return std::unexpected(LangError(std::move(error), std::move(text)));
    }
    return std::unexpected(LangError(std::move(error)));
  } catch (Abort& stop) {
    return std::unexpected(std::move(stop.error));
  }
}

void ConditionParser::whitespace() {
  while (p_.peek() == ' ' || p_.peek() == '\t' || p_.peek() == '\n') p_.reset(p_.pos() + 1);
}

// Precedence climbing: an operand, then infix operators of the levels at or above
// `min_level`, loosest first, each binding a right operand of the next level.
std::optional<ConditionParser::Bool> ConditionParser::bool_expr(int min_level) {
  NestingGuard guard(*this);
  auto left = bool_atom();
  if (!left) return std::nullopt;
  while ((min_level <= kOrLevel && infix(*left, kOrOperators, kAndLevel, &ConditionParser::bool_expr, make_logic)) ||
         (min_level <= kAndLevel &&
          infix(*left, kAndOperators, kNotOperandLevel, &ConditionParser::bool_expr, make_logic))) {
  }
  return left;
}

// w, an operator of `operators`, w, then a right operand at `right_level`; the
// first operator that gets its operand joins it to `left`.
//
// After an operand, every enclosing operator level tries its operators again at
// the same position, so without care a failing right operand is parsed once per
// level and per nesting: exponentially often. The attempt depends only on the
// position and the operator, and a repeat records exactly the failures the first
// one did, so a failed attempt is remembered and not made again.
template <class T>
bool ConditionParser::infix(Parsed<T>& left, std::span<const InfixOperator> operators, int right_level,
                            std::optional<Parsed<T>> (ConditionParser::*operand)(int), T (*make)(std::size_t, T, T)) {
  for (const InfixOperator& op : operators) {
    const std::size_t start = p_.pos();
    std::uint16_t& failed = failed_infix_[start];
    if (failed & (1u << op.id)) continue;
    whitespace();
    if (p_.literal(op.token)) {
      whitespace();
      if (auto right = (this->*operand)(right_level)) {
        const std::uint32_t depth = kOperatorLevels + std::max(left.depth, right->depth);
        left = checked(make(op.variant, std::move(left.node), std::move(right->node)), depth);
        return true;
      }
    }
    p_.reset(start);
    failed |= static_cast<std::uint16_t>(1u << op.id);
  }
  return false;
}

std::optional<ConditionParser::Bool> ConditionParser::bool_atom() {
  NestingGuard guard(*this);
  const std::size_t start = p_.pos();
  if (auto compared = comparison()) return compared;
  p_.reset(start);
  if (p_.literal("NOT") || p_.literal("not")) {
    whitespace();
    if (auto operand = bool_expr(kNotOperandLevel))
      return checked(BoolExpr{BoolExpr::Not{std::move(operand->node)}}, kNotLevels + operand->depth);
    p_.reset(start);
  }
  if (p_.literal("(")) {
    whitespace();
    if (auto inner = bool_expr(kOrLevel)) {
      whitespace();
      if (p_.literal(")")) return inner;
    }
    p_.reset(start);
  }
  if (p_.literal("true")) return Bool{BoolExpr{BoolExpr::Literal{true}}, kLiteralDepth};
  if (p_.literal("false")) return Bool{BoolExpr{BoolExpr::Literal{false}}, kLiteralDepth};
  return std::nullopt;
}

// The comparisons w, expression, w, operator, w, expression, w, one alternative
// per operator in the order "=", "<", "<=", ">", ">=". Each alternative would
// parse the same left operand from the same position, with the same result and
// the same failures recorded, so it is parsed once and the operators are tried
// after it in that order.
std::optional<ConditionParser::Bool> ConditionParser::comparison() {
  whitespace();
  auto left = expression();
  if (!left) return std::nullopt;
  whitespace();
  const std::size_t before_operator = p_.pos();
  for (std::size_t which = 0; which < kComparisons.size(); ++which) {
    p_.reset(before_operator);
    if (!p_.literal(kComparisons[which])) continue;
    whitespace();
    auto right = expression();
    if (!right) continue;
    whitespace();
    const std::uint32_t depth = kOperatorLevels + std::max(left->depth, right->depth);
    return checked(make_comparison(which, std::move(left->node), std::move(right->node)), depth);
  }
  return std::nullopt;
}

// A numeric expression that cannot begin also reports "expression"; a missing
// operand after an operator reports only the atom's labels.
std::optional<ConditionParser::Num> ConditionParser::expression() {
  const std::size_t start = p_.pos();
  auto parsed = num_expr(0);
  if (!parsed) p_.expected("expression", start);
  return parsed;
}

std::optional<ConditionParser::Num> ConditionParser::num_expr(int min_level) {
  NestingGuard guard(*this);
  auto left = num_atom();
  if (!left) return std::nullopt;
  for (;;) {
    bool matched = false;
    for (int level = min_level; level < static_cast<int>(kNumOperators.size()) && !matched; ++level)
      matched = infix(*left, kNumOperators[static_cast<std::size_t>(level)], level == kPowLevel ? level : level + 1,
                      &ConditionParser::num_expr, make_binary);
    if (!matched) return left;
  }
}

std::optional<ConditionParser::Num> ConditionParser::num_atom() {
  NestingGuard guard(*this);
  const std::size_t start = p_.pos();
  if (p_.literal("(")) {
    whitespace();
    if (auto inner = expression()) {
      whitespace();
      if (p_.literal(")")) return inner;
    }
    p_.reset(start);
  }
  if (auto aggregated = aggregation()) return aggregated;
  if (auto called = call()) return called;
  if (auto composed = composed_identifier())
    return Num{NumExpr{NumExpr::Identifier{Identifier{Identifier::Unchecked{std::move(*composed)}}}}, kIdentifierDepth};
  if (auto name = identifier()) {
    core::RawIdentifier raw{std::string(*name), {}, start};
    return Num{NumExpr{NumExpr::Identifier{Identifier{Identifier::Unchecked{std::move(raw)}}}}, kIdentifierDepth};
  }
  if (auto value = float_literal()) return Num{NumExpr{NumExpr::Literal{*value}}, kLiteralDepth};
  return std::nullopt;
}

// identifier w "of" w composed-identifier w "between" w bound w "and" w bound
std::optional<ConditionParser::Num> ConditionParser::aggregation() {
  const std::size_t start = p_.pos();
  auto fail = [&] {
    p_.reset(start);
    return std::nullopt;
  };
  auto name = identifier();
  if (!name) return fail();
  whitespace();
  if (!p_.literal("of")) return fail();
  whitespace();
  auto series = composed_identifier();
  if (!series) return fail();
  whitespace();
  if (!p_.literal("between")) return fail();
  whitespace();
  auto begin = bound();
  if (!begin) return fail();
  whitespace();
  if (!p_.literal("and")) return fail();
  whitespace();
  auto end = bound();
  if (!end) return fail();
  VecExpr vec{VecExpr::Identifier{Identifier{Identifier::Unchecked{std::move(*series)}}}};
  return checked(NumExpr{NumExpr::Aggregation{std::string(*name), std::move(vec), Window{*begin, *end}}},
                 kAggregationDepth);
}

// identifier w "(" arguments ")": no arguments means ")" right after "(";
// otherwise (w expression w) separated by ",", without a trailing ",".
std::optional<ConditionParser::Num> ConditionParser::call() {
  const std::size_t start = p_.pos();
  auto name = identifier();
  if (name) {
    whitespace();
    if (p_.literal("(")) {
      std::vector<NumExpr> args;
      std::uint32_t deepest = 0;
      const auto argument = [&] {
        whitespace();
        auto arg = expression();
        if (!arg) return false;
        whitespace();
        deepest = std::max(deepest, arg->depth);
        args.push_back(std::move(arg->node));
        return true;
      };
      const std::size_t before_args = p_.pos();
      if (argument()) {
        for (;;) {
          const std::size_t before_comma = p_.pos();
          if (p_.literal(",") && argument()) continue;
          p_.reset(before_comma);
          break;
        }
      } else {
        p_.reset(before_args);
      }
      if (p_.literal(")"))
        return checked(NumExpr{NumExpr::Call{std::string(*name), std::move(args)}}, kCallLevels + deepest);
    }
  }
  p_.reset(start);
  return std::nullopt;
}

}  // namespace kvq::lang::grammar
