// The fields a condition reads, listed exactly: values, series with their
// window, clock fields left out, fields read inside custom functions, and
// bodies that call themselves or were never checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvq/lang/collect_simulator_fields.hpp"
#include "kvq/lang/grammar.hpp"
#include "lang/bound_tree.hpp"
#include "lang/sealed_world.hpp"
#include "lang/tree_text.hpp"

namespace {

using kvq::decimal::Decimal;
using namespace kvq::lang;
using namespace kvq::lang::testing;

// Wraps an expression as the single statement of a custom function's body.
Statement return_statement(NumExpr value) { return {Statement::Return{std::move(value)}}; }

// "name" for a value read, "name over begin..end" for a series, sorted.
std::vector<std::string> listed(const std::vector<CollectedField>& collected, const kvq::fields::SimulatorRegistry& r) {
  std::vector<std::string> out;
  for (const auto& c : collected) {
    std::string text = *r.field_name(c.field);
    if (c.window) {
      // The bounds' text through an aggregation of the window.
      const NumExpr probe{
          NumExpr::Aggregation{"w", VecExpr{VecExpr::Identifier{Identifier{Identifier::Local{"s"}}}}, *c.window}};
      // The tree printer takes an expression, not a window, so the window is wrapped in an
      // aggregation. The fillers "w" and "s" are why expected texts read `w(local:s, begin, end)`.
      text += " over " + tree_text(probe);
    }
    out.push_back(std::move(text));
  }
  // The order of collection is not under test, so expected lists have to be written in sorted
  // order.
  std::ranges::sort(out);
  return out;
}

// max of last_update between t and t: the grammar reads no one-part series.
NumExpr clock_series(const kvq::fields::SimulatorRegistry& registry) {
  const BoundExpr now{BoundExpr::CurrentTime{}};
  return {NumExpr::Aggregation{
      "max", VecExpr{VecExpr::Identifier{Identifier{Identifier::Field{field_of(registry, "last_update")}}}},
      Window{now, now}}};
}

// The expected fields are in the form that `listed` produces.
struct CollectCase {
  const char* condition;
  std::vector<std::string> fields;
};

TEST(CollectSimulatorFields, RequiredFieldsTable) {
  const Parameters parameters = world_parameters();
  const auto& registry = parameters.registry();
  // Applies to function bodies alone, where x is the parameter of `deep`. The conditions in the
  // table are bound without locals.
  const std::set<std::string> locals{"x"};
  const auto num = [&](std::string_view t) { return bound_number(t, registry, locals); };
  CustomFunctions functions;
  // `tvl` reads one value. `deep` calls `tvl` and itself without a stopping case and also reads a
  // series, so collecting has to end even though the calls would not. `clock` reads nothing but
  // clock fields, one as a value and one as a series.
  for (CustomFunction f : {
           CustomFunction{"tvl", {}, {return_statement(num("pool.total_value_locked"))}},
           CustomFunction{
               "deep", {"x"}, {return_statement(num("tvl() + deep(x) + sum of pool.liquidity between t and t"))}},
           CustomFunction{
               "clock", {}, {return_statement(NumExpr{NumExpr::Add{num("current_time"), clock_series(registry)}})}},
       })
    functions.emplace(f.name, std::move(f));

  // A field read both as a value and as a series gives one entry, with the window. For `deep(1) >
  // alice.pool.total_fees` the result joins the field in the condition, the series in the body of
  // `deep` and the value read by `tvl`. Calling the undefined `nothing` is no error here, and the
  // field in its argument is still collected.
  const CollectCase cases[] = {
      {"1 > 0", {}},
      {"pool.dex_spot > 1 AND pool.dex_spot < 5", {"pool.dex_spot"}},
      {"mean of pool.dex_spot between t=t-days(7) and t > pool.dex_spot",
       {"pool.dex_spot over w(local:s, Days(7), CurrentTime)"}},
      {"pool.liquidity > 0 or sum of pool.dex_spot between t=1 and t=1.0 > sum of pool.dex_spot between t=1.00 and "
       "t=1",
       {"pool.dex_spot over w(local:s, ExactTime(1), ExactTime(1.0))", "pool.liquidity"}},
      {"current_time > 1 and last_update > 1", {}},
      {"tvl() > 0", {"pool.total_value_locked"}},
      {"tvl() > 0 and tvl() < 10", {"pool.total_value_locked"}},
      {"deep(1) > alice.pool.total_fees",
       {"alice.pool.total_fees", "pool.liquidity over w(local:s, CurrentTime, CurrentTime)",
        "pool.total_value_locked"}},
      {"clock() > 0", {}},
      {"sqrt(pool.dex_spot) > 0 and nothing(pool.current_tick) > 0", {"pool.current_tick", "pool.dex_spot"}},
  };
  for (const auto& c : cases) {
    auto collected = collect_simulator_fields(bound_condition(c.condition, registry), functions);
    ASSERT_TRUE(collected) << c.condition << ": " << collected.error().text();
    EXPECT_EQ(listed(*collected, registry), c.fields) << c.condition;
  }
}

// A field aggregated over two windows keeps one entry with one of them.
TEST(CollectSimulatorFields, OneEntryPerFieldWhateverItsWindows) {
  const Parameters parameters = world_parameters();
  const auto& registry = parameters.registry();
  auto collected = collect_simulator_fields(
      bound_condition("sum of pool.dex_spot between t=t-days(1) and t > sum of pool.dex_spot between t=t-days(2) and t",
                      registry),
      {});
  ASSERT_TRUE(collected);
  ASSERT_EQ(collected->size(), 1u);
  // The entry must keep a window; losing it would turn the series into a plain value read.
  ASSERT_TRUE(collected->front().window);
  const auto& begin = std::get<BoundExpr::DelayedCurrentTime>(collected->front().window->begin.value);
  // Both delays are accepted, so this test does not fix which of the two windows is kept.
  EXPECT_TRUE(begin.delay.count == 1 || begin.delay.count == 2);
}

// Bounds are equal when they are of the same kind and hold equal values, whatever digits they were
// written with: 1 and 1.00 match.
TEST(CollectSimulatorFields, WindowEquality) {
  // Parses an aggregation around the given text and returns a copy of its begin bound, since the
  // tree is a temporary. The grammar resolves no names, so `m` and `a.b` need not exist.
  const auto bound = [](std::string_view text) {
    return std::get<NumExpr::Aggregation>(
               std::get<BoolExpr::Eq>(
                   grammar::condition(std::string("m of a.b between ") + std::string(text) + " and t = 0")->node)
                   .left->node)
        .window.begin;
  };
  // NaN is unequal to itself, so a bound that holds it does not match even the same bound.
  const BoundExpr absent{BoundExpr::ExactTime{Decimal::nan()}};
  EXPECT_TRUE(same_bound(bound("t=1"), bound("t=1.00")));
  EXPECT_FALSE(same_bound(bound("t=1"), bound("t=2")));
  EXPECT_FALSE(same_bound(absent, absent));
  EXPECT_FALSE(same_bound(absent, bound("t=0")));
  // The fraction 1/365 matches days(1), whereas hours(24) below does not, though it spans the same
  // time: the unit of a delay counts.
  EXPECT_TRUE(same_bound(bound("t=t-1/365"), bound("t=t-days(1)")));
  EXPECT_FALSE(same_bound(bound("t=t-days(1)"), bound("t=t-hours(24)")));
  EXPECT_FALSE(same_bound(bound("t=t-days(1)"), bound("t=t-days(2)")));
  EXPECT_FALSE(same_bound(bound("t"), bound("last_update")));
  EXPECT_TRUE(same_bound(bound("last_update"), bound("last_update")));
  EXPECT_TRUE(same_window({bound("t=1"), bound("t")}, {bound("t=1.0"), bound("t")}));
  // The begins agree and the ends differ, which is enough to make the windows differ.
  EXPECT_FALSE(same_window({bound("t=1"), bound("t")}, {bound("t=1"), bound("last_update")}));
}

// Bodies from saved documents were never checked: their unresolved names and
// local series operands are errors.
TEST(CollectSimulatorFields, UncheckedBodiesAreErrors) {
  const Parameters parameters = world_parameters();
  const auto& registry = parameters.registry();
  CustomFunctions functions;
  // The body comes straight from the grammar and skips the binding step, so `z` stays an unchecked
  // name.
  functions.emplace(
      "raw",
      CustomFunction{"raw", {}, {return_statement(*std::get<BoolExpr::Eq>(grammar::condition("z = 0")->node).left)}});
  // Listing "a.b" as a local makes the operand of the series a local variable, which has no
  // history to aggregate.
  functions.emplace(
      "local", CustomFunction{
                   "local", {"x"}, {return_statement(bound_number("sum of a.b between t and t", registry, {"a.b"}))}});
  // The condition itself is properly bound; the error comes from the body of the function it
  // calls.
  EXPECT_EQ(collect_simulator_fields(bound_condition("raw() > 0", registry), functions).error().text(),
            "Unresolved name 'z'");
  EXPECT_EQ(collect_simulator_fields(bound_condition("local(1) > 0", registry), functions).error().text(),
            "Local identifier not supported; Vec is required for aggregation");
}

}  // namespace
