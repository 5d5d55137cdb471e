#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/lang/check_and_promote.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/lang/grammar.hpp"
#include "lang/sealed_world.hpp"

namespace {

using kvq::lang::CheckedCondition;
using kvq::lang::Identifier;
using kvq::lang::NumExpr;
using kvq::lang::SealedParameters;
using namespace kvq::lang::testing;

// Custom functions of the world: `double_it(x)` and a two-argument `ln`, which
// a call of two arguments reaches when the scalar `ln` (one argument) does not.
SealedParameters world_with_functions() {
  return sealed_world(kStartDate,
                      table_of({returning("double_it", {"x"}, local("x")), returning("ln", {"a", "b"}, local("a"))}));
}

// Each case: the text and "" when it checks, else the first error's exact text.
TEST(CheckAndPromote, ConditionTable) {
  const SealedParameters sealed = world_with_functions();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"true", ""},
      {"1 < 2", ""},
      {"current_time > 0 and last_update >= 0", ""},
      {"pool.dex_spot > 1 and alice.pool.liquidity:{position=\"a\"} > 0", ""},
      {"alice.all.wallet_holdings:{token=\"WETH\"} > common.market_spot:{pair=\"WETH/USDC\"}", ""},
      {"@pool.dex_spot = pool.dex_spot", ""},
      {"mean of pool.dex_spot between t=t-days(7) and t > 0", ""},
      {"ln(2) > 0 and ln(2, 3) > 0 and double_it(pool.dex_spot) > 1", ""},
      {"abs(double_it(sqrt(4))) = 2", ""},
      // Names: every one goes to the field parser; the first failure is reported.
      {"nope > 1", "Error parsing field: Unknown field nope in 'nope' starting at position 0"},
      {"  nope > 1", "Error parsing field: Unknown field nope in 'nope' starting at position 2"},
      {"@nope.x > 1", "Unknown protocol nope in 'nope.x' starting at position 1"},
      {"pool.dex_spot > 1 and a > 1 AND b < 2", "Error parsing field: Unknown field a in 'a' starting at position 22"},
      {"x.y > 1", "Unknown protocol x in 'x.y' starting at position 0"},
      {"bob.all.pnl > 1", "Unknown agent bob in 'bob.all.pnl' starting at position 0"},
      {"pool.dex_spot:{token=\"WETH\"} > 1",
       "Error parsing field: Unknown named parameter token: WETH in 'pool.dex_spot:{token=\"WETH\"}' starting at "
       "position 0"},
      // Calls: arguments first, then the function.
      {"f(g) > 0", "Error parsing field: Unknown field g in 'g' starting at position 2"},
      {"foo() > 0", "Undefined function foo (with 0 arguments)"},
      {"sqrt(1, 2) > 0", "Undefined function sqrt (with 2 arguments)"},
      {"double_it() > 0", "Undefined function double_it (with 0 arguments)"},
      {"1 < 2 or double_it(1, 2) > 0", "Undefined function double_it (with 2 arguments)"},
      // Aggregations: the series first, then the metric function.
      {"nothing of pool.dex_spot between t=t-days(7) and t > 0", "Undefined metric function 'nothing'"},
      {"nothing of nope.x between t=t-days(7) and t > 0", "Unknown protocol nope in 'nope.x' starting at position 11"},
      // The grammar's errors come through unchanged.
      {"a >", "error at 1:4: expected one of \"(\", composed identifier, expression, float, identifier"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto checked = CheckedCondition::parse(text, sealed);
    if (expected.empty()) {
      ASSERT_TRUE(checked) << checked.error().text();
      EXPECT_EQ(checked->parameter_signature, sealed.signature());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), expected);
    }
  }
}

// A checked tree keeps its shape and holds only fields; the position of "@"
// names differs but not the field.
TEST(CheckAndPromote, NamesBecomeTheFieldsTheParametersResolve) {
  const SealedParameters sealed = world_with_functions();
  auto checked = CheckedCondition::parse("@pool.dex_spot > pool.dex_spot + 1", sealed);
  ASSERT_TRUE(checked) << checked.error().text();
  const auto& compare = std::get<kvq::lang::BoolExpr::Gt>(checked->tree.node);
  const auto& left = std::get<NumExpr::Identifier>(compare.left->node).id;
  const auto& sum = std::get<NumExpr::Add>(compare.right->node);
  const auto& right = std::get<NumExpr::Identifier>(sum.left->node).id;
  const auto expected = sealed.parse_field("pool.dex_spot");
  ASSERT_TRUE(expected);
  EXPECT_EQ(left, (Identifier{Identifier::Field{*expected}}));
  EXPECT_EQ(right, left);
}

// The field error is typed, for callers that point at the name.
TEST(CheckAndPromote, FieldErrorKeepsItsType) {
  auto checked = CheckedCondition::parse("1 = nope", world_with_functions());
  ASSERT_FALSE(checked);
  const auto* typed = checked.error().get<kvq::lang::ContextualFieldParseError>();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->context, "'nope' starting at position 4");
}

// Locals hide fields of their name, but never a name with options or a dotted one.
TEST(CheckAndPromote, LocalsHideFieldsOnlyForPlainNames) {
  const SealedParameters sealed = world_with_functions();
  const kvq::lang::Locals scope{{"current_time", kvq::decimal::Decimal(1)}, {"pool", kvq::decimal::Decimal(2)}};
  const auto promote = [&](std::string name, bool with_option) {
    kvq::core::RawIdentifier raw{std::move(name), {}, 0};
    if (with_option) raw.options.push_back({kvq::core::OptionName::named("token"), {"WETH"}});
    return kvq::lang::CheckAndPromote::promote_identifier(sealed, scope, Identifier{Identifier::Unchecked{raw}});
  };
  auto local_name = promote("current_time", false);
  ASSERT_TRUE(local_name);
  EXPECT_EQ(*local_name, (Identifier{Identifier::Local{"current_time"}}));
  auto dotted = promote("pool.dex_spot", false);
  ASSERT_TRUE(dotted);
  EXPECT_TRUE(std::holds_alternative<Identifier::Field>(dotted->value));
  auto with_option = promote("current_time", true);
  ASSERT_FALSE(with_option);  // a field name, and current_time takes no option
  EXPECT_EQ(with_option.error().context, "'current_time:{token=\"WETH\"}' starting at position 0");

  // A local cannot be aggregated.
  NumExpr aggregation{NumExpr::Aggregation{
      "mean", kvq::lang::VecExpr{kvq::lang::VecExpr::Identifier{Identifier{Identifier::Unchecked{{"pool", {}, 0}}}}},
      kvq::lang::Window{{kvq::lang::BoundExpr::LastUpdate{}}, {kvq::lang::BoundExpr::CurrentTime{}}}}};
  kvq::lang::CheckAndPromote visitor(sealed, scope);
  auto refused = kvq::lang::traverse_mut_num_expr(aggregation, visitor);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Local identifier not supported; Vec is required for aggregation");
}

}  // namespace
