/*
 * Checks the value semantics of parsed trees: a copy shares no nodes with its source, and equality
 * looks at the written form of literals.
 */
#include "kvq/lang/syntax_tree.hpp"

#include <gtest/gtest.h>

#include "kvq/lang/grammar.hpp"

namespace {

using namespace kvq::lang;
using kvq::decimal::Decimal;

TEST(SyntaxTree, CopiesAreDeep) {
  auto parsed = grammar::condition("f(a.b:{k=v}, 1 + 2) = 3 AND NOT x < 1");
  ASSERT_TRUE(parsed);
  const BoolExpr original = *parsed;
  BoolExpr copy = original;
  ASSERT_EQ(copy, original);

  // The edits reach an operand inside a call's argument, where 1 + 2 becomes 1 + 5, and the
  // options of an identifier. A node shared between the copies would change the original too.
  auto& conjunction = std::get<BoolExpr::And>(copy.node);
  auto& call = std::get<NumExpr::Call>(std::get<BoolExpr::Eq>(conjunction.left->node).left->node);
  std::get<NumExpr::Add>(call.args[1].node).right->node = NumExpr::Literal{Decimal(5)};
  std::get<Identifier::Unchecked>(std::get<NumExpr::Identifier>(call.args[0].node).id.value).raw.options.clear();
  EXPECT_NE(copy, original);
  EXPECT_EQ(original, *parsed);
}

TEST(SyntaxTree, LiteralsCompareByTheirWrittenDigits) {
  const auto one = grammar::condition("a = 1.5"), one_fifty = grammar::condition("a = 1.50");
  ASSERT_TRUE(one && one_fifty);
  EXPECT_NE(*one, *one_fifty);
  const NumExpr absent{NumExpr::Literal{Decimal::nan()}};
  // Unlike a floating-point NaN, an absent literal equals itself.
  EXPECT_EQ(absent, absent);
}

}  // namespace
