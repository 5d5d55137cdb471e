/*
 * Feeds texts to condition() and checks the tree or the error that comes back. The broad coverage
 * is a JSON table read through fixture(), which needs KVQ_FIXTURES set; accepted trees are
 * compared as text and then walked by GrammarShape. The other tests build their inputs in code:
 * error locations, hints for common slips, nesting beyond the limit, and inputs that would take
 * exponential time if operands were parsed again. The last test ties the nesting limit to the JSON
 * reader's, so the two have to change together.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kvq/lang/detail/tree_depth.hpp"
#include "kvq/lang/grammar.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"
#include "lang/fixture_text.hpp"
#include "lang/tree_text.hpp"

namespace {

using kvq::lang::BoolExpr;
using kvq::lang::NumExpr;
using kvq::lang::grammar::condition;
using kvq::lang::testing::tree_text;
namespace ks = kvq::serial;

using kvq::lang::testing::fixture;

// Reserves the full length first, since the largest caller asks for a million pieces of four
// characters.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// What the grammar never builds: Ne, Call1, bound identifiers, absent literals,
// and aggregation series that are not composed names.
struct GrammarShape {
  void operator()(const NumExpr& e) {
    // The last branch takes the remaining alternatives as binary nodes, so a new kind of node
    // without left and right stops this from compiling until it gets its own branch.
    std::visit(
        [&](const auto& n) {
          using N = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<N, NumExpr::Literal>) {
            EXPECT_FALSE(n.value.is_nan());
          } else if constexpr (std::is_same_v<N, NumExpr::Identifier>) {
            EXPECT_TRUE(std::holds_alternative<kvq::lang::Identifier::Unchecked>(n.id.value));
          } else if constexpr (std::is_same_v<N, NumExpr::Call>) {
            for (const NumExpr& arg : n.args) (*this)(arg);
          } else if constexpr (std::is_same_v<N, NumExpr::Aggregation>) {
            const auto* series = std::get_if<kvq::lang::VecExpr::Identifier>(&n.series.node);
            // A failed ASSERT returns from this lambda alone, so the walk goes on with the rest of
            // the tree.
            ASSERT_NE(series, nullptr);
            const auto* raw = std::get_if<kvq::lang::Identifier::Unchecked>(&series->id.value);
            ASSERT_NE(raw, nullptr);
            EXPECT_NE(raw->raw.name.find('.'), std::string::npos);
          } else {
            (*this)(*n.left);
            (*this)(*n.right);
          }
        },
        e.node);
  }
  void operator()(const BoolExpr& e) {
    // Ne has to be caught before the visit: there it would pass through the last branch like any
    // other binary node. In that branch the operand's type picks the overload, so comparisons
    // continue into the NumExpr walk and AND or OR into this one.
    EXPECT_FALSE(std::holds_alternative<BoolExpr::Ne>(e.node));
    std::visit(
        [&](const auto& n) {
          using N = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<N, BoolExpr::Not>) {
            (*this)(*n.operand);
          } else if constexpr (!std::is_same_v<N, BoolExpr::Literal>) {
            (*this)(*n.left);
            (*this)(*n.right);
          }
        },
        e.node);
  }
};

// Each case: [text, tree] or [text, "!" + error text, optional cause].
TEST(Grammar, ConditionTable) {
  auto cases = ks::read_json(fixture("conditions.json"));
  ASSERT_TRUE(cases) << cases.error().text();
  // Guards against a truncated fixture, with which the loop below would pass after checking few
  // cases or none.
  ASSERT_GT(cases->items().size(), 80u);
  for (const ks::Value& c : cases->items()) {
    const std::string text(c.items()[0].as_text());
    const std::string expected(c.items()[1].as_text());
    SCOPED_TRACE(text);
    auto parsed = condition(text);
    if (expected.starts_with('!')) {
      // The streamed tree is evaluated just when the assertion fails, which is when parsed holds a
      // value to print.
      ASSERT_FALSE(parsed) << tree_text(*parsed);
      EXPECT_EQ(parsed.error().text(), expected.substr(1));
      if (c.items().size() > 2) {
        EXPECT_EQ(parsed.error().causes(), std::vector<std::string>{std::string(c.items()[2].as_text())});
      }
    } else {
      ASSERT_TRUE(parsed) << parsed.error().text();
      EXPECT_EQ(tree_text(*parsed), expected);
      GrammarShape{}(*parsed);
    }
  }
}

TEST(Grammar, SyntaxErrorIsTypedWithItsLocation) {
  auto parsed = condition("a = 1 AND\n\t b <");
  ASSERT_FALSE(parsed);
  const auto* error = parsed.error().get<kvq::core::GrammarError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->location, (kvq::core::TextLocation{2, 6, 15}));
  EXPECT_EQ(parsed.error().text(), error->to_string());

  // Twenty nines exceed 64 bits. The failure is about the literal and not the syntax, so no
  // GrammarError may be found in it.
  auto literal = condition("a = 99999999999999999999");
  ASSERT_FALSE(literal);
  EXPECT_EQ(literal.error().get<kvq::core::GrammarError>(), nullptr);
}

// The commonest slips name the form to write before the grammar's text, which stays
// whole and typed; texts that merely resemble them get the grammar's text alone.
TEST(Grammar, CommonSlipsSayWhatToWrite) {
  // The exponent hints keep the letter, the sign and at least one digit: `1.5E+007` becomes
  // `1.5E+7` and `2e00` becomes `2e0`. The rows without a hint hold near misses, such as `Truest`,
  // which merely starts with the keyword.
  const struct {
    const char* text;
    const char* hint;  // empty: none
  } cases[] = {
      {"True", "expected `true` for `True`"},
      {"x > 0 and  False", "expected `false` for `False`"},
      {"pool.True", ""},
      {"Truest", ""},
      {"mean of a.b between t-hours(2) and t > 0", "expected a delay written `t=t-hours(2)`"},
      {"mean of a.b between t-1 and t > 0", ""},
      {"mean of a.b between t=t-weeks(0.5) and t > 0", "expected a whole number of weeks"},
      {"mean of a.b between t=t-days(2e1) and t > 0", "expected a whole number of days"},
      {"sqrt(1.5 > 0", ""},
      {"x > 1e-05", "expected an exponent without a leading 0: `1e-5` for `1e-05`"},
      {"x > 1.5E+007 or y", "expected an exponent without a leading 0: `1.5E+7` for `1.5E+007`"},
      {"x > 2e00", "expected an exponent without a leading 0: `2e0` for `2e00`"},
      {"x > 1e-0 5", ""},
  };
  for (const auto& c : cases) {
    auto parsed = condition(c.text);
    ASSERT_FALSE(parsed) << c.text;
    const auto* error = parsed.error().get<kvq::core::GrammarError>();
    ASSERT_NE(error, nullptr) << c.text;
    const std::string hint = c.hint;
    EXPECT_EQ(parsed.error().text(), hint.empty() ? error->to_string() : hint + ": " + error->to_string()) << c.text;
  }
}

// Deep input is refused with an error value, whatever the construct, and never
// recurses without bound.
TEST(Grammar, NestingIsBounded) {
  const std::string too_deep(kvq::lang::kNestedTooDeeply);
  // The NOT chain and the short sum lie one step past what is accepted: 112 NOTs and 55 plus signs
  // still parse in the last test. The huge inputs would exhaust the stack if depth were checked
  // after recursing. The unclosed calls are a syntax error as well, so the depth text shows that
  // the limit is met first.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {repeat("(", 300) + "a = 1" + repeat(")", 300), "parentheses"},
      {"a = " + repeat("(", 300) + "1" + repeat(")", 300), "numeric parentheses"},
      {repeat("NOT ", 113) + "true", "NOT chain"},
      {"a = " + repeat("1 + ", 56) + "1", "left-associative sum"},
      {"a = " + repeat("2 ^ ", 100000) + "2", "right-associative powers"},
      {"a = " + repeat("f(", 100000), "unclosed calls"},
      {"a = " + repeat("1 + ", 1000000) + "1", "long sum"},
      {repeat("a = 1 OR ", 100) + "a = 1", "long disjunction"},
  };
  for (const auto& [text, what] : cases) {
    SCOPED_TRACE(what);
    auto parsed = condition(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), too_deep);
  }
}

// Every operator level retries its operators after an operand; a right operand
// that fails is not parsed again for each level and nesting.
TEST(Grammar, FailingOperandsAreNotReparsedPerLevel) {
  // No time is measured. If a failing operand were parsed just twice per nesting, 40 nestings
  // would mean about 2^40 attempts and the test would not end. The nesting stays below the depth
  // limit, so the error must be the grammar's own.
  for (const std::string& text :
       {"a = " + repeat("1 - b ^ (", 40), repeat("a = 1 AND (", 40), "a = " + repeat("x * f(2 ** (", 30)}) {
    auto parsed = condition(text);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().get<kvq::core::GrammarError>(), nullptr) << parsed.error().text();
  }
}

// The deepest conditions the grammar accepts still read back when saved inside
// a simulator document, which is read with at most 127 levels open.
TEST(Grammar, AcceptedConditionsReadBackInsideASavedSimulator) {
  for (const std::string& text : {repeat("NOT ", 112) + "true", "a = " + repeat("1 + ", 55) + "1",
                                  repeat("(", 100) + "a = 1" + repeat(")", 100)}) {
    auto parsed = condition(text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    auto json = ks::to_json(*parsed);
    ASSERT_TRUE(json);
    std::string saved = *json;
    // Wraps the condition in alternating objects and arrays, as many as kLevelsAroundCondition
    // allows for, so the reader meets the tree at the depth it may have in a saved document.
    for (std::uint32_t level = 0; level < kvq::lang::kLevelsAroundCondition; ++level)
      saved = level % 2 ? "[" + saved + "]" : "{\"k\":" + saved + "}";
    auto outer = ks::read_json(saved);
    ASSERT_TRUE(outer) << outer.error().text();
    const ks::Value* tree = &*outer;
    // Unwraps from the outside in. Whether the outermost level is an object or an array depends on
    // the parity of the constant, hence the test of the kind at each step.
    for (std::uint32_t level = 0; level < kvq::lang::kLevelsAroundCondition; ++level)
      tree = tree->is_array() ? &tree->items()[0] : &tree->member(0);
    auto back = ks::from_value<BoolExpr>(*tree);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, *parsed);
  }
}

}  // namespace
