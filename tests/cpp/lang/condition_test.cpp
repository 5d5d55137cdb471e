/*
 * Follows a condition from raw text through init, which checks it against sealed parameters, to
 * evaluation and its list of required fields. The order of calls matters: evaluating before init
 * is refused, and so is a second init. Evaluation also needs parameters whose signature matches
 * those used at init. Chain supplies a single observed pool spot, and the custom functions include
 * one that calls itself without end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/lang/detail/tree_depth.hpp"
#include "kvq/lang/evaluate.hpp"
#include "lang/sealed_world.hpp"

namespace {

using kvq::core::ArcStr;
using kvq::lang::Condition;
using kvq::lang::EvalContext;
using kvq::lang::FieldHistory;
using kvq::lang::RawCondition;
using kvq::lang::RequiredMetric;
using kvq::lang::SealedParameters;
using namespace kvq::lang::testing;

// Wrapping a text checks nothing: malformed text is accepted here and is refused later by init.
Condition raw(std::string_view text) { return Condition(RawCondition{ArcStr(text)}); }

// A simulated chain from block 1000 whose pool spot was observed at block 1000,
// read by the conditions of block 1001.
struct Chain {
  kvq::sim::SimulationTime time{1000, std::nullopt, kvq::sim::SimulationBlockProvider{}};
  FieldHistory history;
  // The history is keyed by the resolved field, so the name goes through the same parameters that
  // the conditions are checked with.
  explicit Chain(const SealedParameters& sealed, std::int64_t spot) {
    auto field = sealed.parse_field("pool.dex_spot");
    EXPECT_TRUE(field);
    history[*field].push_back({1000, kvq::decimal::Decimal(spot)});
  }
  EvalContext at_next_block(const SealedParameters& sealed) const {
    return EvalContext(time, 1000, sealed.registry(), history);
  }
};

// A custom function reading the pool's spot plus its argument.
kvq::lang::CustomFunction spot_plus() {
  // The field is resolved in the default world, because the world with custom functions cannot be
  // built until this body exists.
  auto field = sealed_world().parse_field("pool.dex_spot");
  EXPECT_TRUE(field);
  // The body is built as a tree by hand. With the spot at 3, spot_plus(1) gives 3 + 1 = 4.
  kvq::lang::NumExpr body{kvq::lang::NumExpr::Add{
      kvq::lang::NumExpr{kvq::lang::NumExpr::Identifier{kvq::lang::Identifier{kvq::lang::Identifier::Field{*field}}}},
      local("x")}};
  return returning("spot_plus", {"x"}, std::move(body));
}

// The start date is a parameter so that a test can get a different signature with the same
// functions. `forever` passes its argument back to itself and has no stopping case.
SealedParameters world_with_custom_functions(kvq::sim::UtcTime start = kStartDate) {
  return sealed_world(
      start, table_of({spot_plus(), returning("forever", {"x"},
                                              kvq::lang::NumExpr{kvq::lang::NumExpr::Call{"forever", {local("x")}}})}));
}

TEST(Condition, InitialisesOnceAndEvaluatesWithItsParameters) {
  const SealedParameters sealed = world_with_custom_functions();
  const Chain chain(sealed, 3);
  // Both sides hold with the spot at 3: 3 > 2, and spot_plus(1) is 4.
  Condition condition = raw("pool.dex_spot > 2 and spot_plus(1) = 4");
  ASSERT_TRUE(condition.init(sealed));
  ASSERT_NE(condition.initialized(), nullptr);
  // Init replaces the raw text, so the two accessors are not both set at once.
  EXPECT_EQ(condition.raw(), nullptr);
  EXPECT_EQ(condition.evaluate(sealed, chain.at_next_block(sealed)), true);

  auto again = condition.init(sealed);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Condition is already initialized");
  // The refused second init leaves the condition as it was, and it still evaluates.
  EXPECT_EQ(condition.evaluate(sealed, chain.at_next_block(sealed)), true);

  // Copies share the initialised record.
  const Condition copy = condition;
  EXPECT_EQ(copy.initialized(), condition.initialized());

  // Other custom functions or another start date: another signature, refused.
  const SealedParameters later = world_with_custom_functions(kStartDate + std::chrono::hours(1));
  // Here just the start date differs, by one hour; the functions are the same.
  auto refused = condition.evaluate(later, chain.at_next_block(later));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Invalid parameter signature; parameters could be corrupted");
  // Asking for the required fields checks the signature too, not evaluation alone.
  auto refused_fields = condition.initialized()->condition.required_fields(later);
  ASSERT_FALSE(refused_fields);
  EXPECT_EQ(refused_fields.error().text(), "Invalid parameter signature; parameters could be corrupted");
  // Parameters that differ only in their protocols sign alike.
  kvq::lang::Parameters fewer_protocols(kStartDate, world_with_custom_functions().internal().custom_functions(),
                                        kvq::fields::registry_with_reserved_scopes());
  EXPECT_TRUE(condition.initialized()->condition.required_fields(std::move(fewer_protocols).seal()));
}

TEST(Condition, FailedInitLeavesTheTextAndUninitialisedConditionsRefuseToEvaluate) {
  const SealedParameters sealed = world_with_custom_functions();
  const Chain chain(sealed, 3);
  // Valid syntax with 10000 ones and 9999 additions, where another `+ 1` means another level of
  // nesting. Init has to answer with an error instead of exhausting the stack.
  const std::string deep = "pool.dex_spot = " + [] {
    std::string sum = "1";
    for (int i = 1; i < 10000; ++i) sum += " + 1";
    return sum;
  }();
  // The cases fail for different reasons: syntax, an unknown field, an unknown function and the
  // depth of the tree.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pool.dex_spot >", "error at 1:16: expected one of \"(\", composed identifier, expression, float, identifier"},
      {"pool.nothing > 1", "Error parsing field: Invalid field nothing in 'pool.nothing' starting at position 0"},
      {"nope(1) > 1", "Undefined function nope (with 1 arguments)"},
      {deep, std::string(kvq::lang::kNestedTooDeeply)},
  };
  for (const auto& [text, error] : cases) {
    // The trace is cut short because the deep case is about 40,000 characters long.
    SCOPED_TRACE(text.substr(0, 40));
    Condition condition = raw(text);
    auto initialised = condition.init(sealed);
    ASSERT_FALSE(initialised);
    EXPECT_EQ(initialised.error().text(), error);
    // A failed init keeps the original text, so the condition is still raw and can report what it
    // was given.
    ASSERT_NE(condition.raw(), nullptr);
    EXPECT_EQ(condition.raw()->text.as_str(), text);
    auto evaluated = condition.evaluate(sealed, chain.at_next_block(sealed));
    ASSERT_FALSE(evaluated);
    EXPECT_EQ(evaluated.error().text(), "Condition is uninitialized");
  }
  // The syntax check applies the grammar alone, so the undefined function that init refused above
  // passes here.
  EXPECT_TRUE(RawCondition::check_syntax("nope(1) > 1"));
  EXPECT_EQ(RawCondition::check_syntax("a >").error().text(),
            "error at 1:4: expected one of \"(\", composed identifier, expression, float, identifier");
}

// A self-recursive custom function is an error at evaluation; collecting its
// fields terminates.
TEST(Condition, SelfRecursiveFunctionIsAnErrorNotACrash) {
  const SealedParameters sealed = world_with_custom_functions();
  const Chain chain(sealed, 3);
  Condition condition = raw("forever(pool.dex_spot) > 0");
  // Init succeeds because a call is checked by its name and number of arguments; the endless
  // recursion shows up when the function runs.
  ASSERT_TRUE(condition.init(sealed));
  auto evaluated = condition.evaluate(sealed, chain.at_next_block(sealed));
  ASSERT_FALSE(evaluated);
  EXPECT_EQ(evaluated.error().text(), kvq::lang::kRecursionTooDeep);
}

// The condition must be initialised, since its record is read without a null check. The result is
// sorted so that expected lists do not depend on the order of collection.
std::vector<std::string> required_text(const Condition& condition, const SealedParameters& sealed) {
  std::vector<std::string> out;
  for (const RequiredMetric& metric : condition.initialized()->fields) {
    auto name = sealed.field_name(metric.field);
    EXPECT_TRUE(name);
    out.push_back((metric.kind == RequiredMetric::Kind::Instant ? "Instant " : "Timeseries ") + name.value_or("?"));
  }
  std::ranges::sort(out);
  return out;
}

TEST(Condition, RequiredFieldsOncePerFieldSeriesWinning) {
  const SealedParameters sealed = world_with_custom_functions();
  const std::string week = " between t=t-days(7) and t";
  // A field read as a value and as a series is listed once as Timeseries, whichever comes first in
  // the text. Clock fields are left out. spot_plus(alice.all.pnl) needs both the field in its
  // argument and the pool spot read in its body. Options written without a name come back named,
  // so {"WETH"} is listed as {token="WETH"}.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"pool.dex_spot > 1 AND pool.dex_spot < 5", {"Instant pool.dex_spot"}},
      {"pool.dex_spot > 1 and mean of pool.dex_spot" + week + " > 0", {"Timeseries pool.dex_spot"}},
      {"max of pool.dex_spot" + week + " > pool.dex_spot", {"Timeseries pool.dex_spot"}},
      {"1 < 2", {}},
      {"current_time > 0 and last_update > 0", {}},
      {"alice.pool.liquidity > 0 or not common.market_spot:{\"WETH/USDC\"} = 1",
       {"Instant alice.pool.liquidity", "Instant common.market_spot:{pair=\"WETH/USDC\"}"}},
      {"spot_plus(alice.all.pnl) > 0", {"Instant alice.all.pnl", "Instant pool.dex_spot"}},
      {"sharpe_ratio of pool.total_volume:{\"WETH\"}" + week + " > volatility of alice.all.pnl" + week,
       {"Timeseries alice.all.pnl", "Timeseries pool.total_volume:{token=\"WETH\"}"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // A new condition for each case, because init works once per condition.
    Condition condition = raw(text);
    auto initialised = condition.init(sealed);
    ASSERT_TRUE(initialised) << initialised.error().text();
    EXPECT_EQ(required_text(condition, sealed), expected);
  }
}

}  // namespace
