// Evaluation over a hand-made history: numbers (absent values, the power rules,
// every function family, aggregation windows and daily resampling), conditions
// (comparisons with an absent side, short-circuits), custom functions, and the
// limits that keep unchecked or hostile trees from stopping the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/lang/compiled_condition.hpp"
#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/grammar.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "lang/eval_world.hpp"

namespace {

using kvq::decimal::Decimal;
using namespace kvq::lang;
using namespace kvq::lang::testing;

constexpr std::uint64_t kNow = kStart + 3 * kBlocksPerDay;

// dex_spot daily from the start (1, 2, 4, 8); liquidity absent now; current_tick
// last seen a day ago; total_value_locked irregular (days 0, 2 and 3).
EvalWorld world() {
  // total_fees gets no observation here, so reads of it report a missing metric, while
  // current_tick, last seen at block 15400, reports a stale one when read at kNow, block 22600.
  EvalWorld w;
  const char* spots[] = {"1", "2", "4", "8"};
  for (std::uint64_t day = 0; day < 4; ++day) w.observe("pool.dex_spot", kStart + day * kBlocksPerDay, spots[day]);
  w.observe("pool.liquidity", kNow, "NaN");
  w.observe("pool.current_tick", kNow - kBlocksPerDay, "7");
  w.observe("pool.total_value_locked", kStart, "100");
  w.observe("pool.total_value_locked", kStart + 2 * kBlocksPerDay, "80");
  w.observe("pool.total_value_locked", kNow, "120");
  return w;
}

// A decimal's text for comparisons: "NaN", or the value without trailing zeros.
std::string shown(const Decimal& d) { return d.is_nan() ? "NaN" : d.normalized().to_string(); }

template <class T>
std::string outcome(const std::expected<T, LangError>& r) {
  // The leading mark keeps an error from being mistaken for a value in the tables, where one
  // string column holds both.
  if (!r) return "!" + r.error().text();
  if constexpr (std::is_same_v<T, bool>) {
    return *r ? "true" : "false";
  } else {
    return shown(*r);
  }
}

struct EvalCase {
  const char* text;
  const char* expected;  // value, "NaN", or "!" + error text
};

// Runs each text at block kNow with no custom functions, so a name that is not built in is
// reported as undefined. Arithmetic without a result, such as 1 / 0, gives an absent value that
// spreads through the expression; errors are kept for unknown names and missing or stale fields.
// In the last row both fields fail and the message is about total_fees, so the left operand is
// evaluated first.
TEST(Evaluate, NumberTable) {
  const EvalWorld w = world();
  const CustomFunctions none;
  // Window rows work on the daily values 1, 2, 4, 8. From t-days(1) to t the sum is 4 + 8 = 12;
  // from 36 to 12 hours back only day 2 is inside, giving 4; a window with its ends swapped holds
  // nothing, so its sum is 0 and its mean absent. Among the powers, 0 ** 0 is 1, but an absent
  // base stays absent even to the power 0. An unknown metric function is reported before the
  // missing history of its operand.
  const EvalCase cases[] = {
      // arithmetic and the power rules
      {"1 + 2 * 3", "7"},
      {"1.0 + 1.00", "2"},
      {"1 / 0", "NaN"},
      {"(1 / 0) + 1", "NaN"},
      {"2 ** 3", "8"},
      {"2 ** -1", "0.5"},
      {"0 ** 0", "1"},
      {"0 ** -1", "0"},
      {"1 ** 1000000", "1"},
      {"7 ** 1", "7"},
      {"10 ** 40", "NaN"},
      {"2 ** 4294967296", "NaN"},
      {"pool.liquidity + 1", "NaN"},
      {"pool.liquidity ** 0", "NaN"},
      {"pool.dex_spot * 2", "16"},
      // scalar functions of one and two arguments
      {"sqrt(16)", "4"},
      {"abs(0 - 5)", "5"},
      {"ln(0)", "NaN"},
      {"sqrt(0 - 1)", "NaN"},
      {"min(3, 2)", "2"},
      {"max(pool.liquidity, 2)", "NaN"},
      {"pow(2, 10)", "1024"},
      {"nothing(1)", "!Undefined function nothing (with 1 arguments)"},
      {"sqrt(1, 2)", "!Undefined function sqrt (with 2 arguments)"},
      // plain metric functions over windows (ends inclusive)
      {"sum of pool.dex_spot between t=t-days(7) and t", "15"},
      {"sum of pool.dex_spot between t=t-days(1) and t", "12"},
      {"sum of pool.dex_spot between t=t-1/365 and last_update", "12"},
      {"sum of pool.dex_spot between t=0 and t=0", "1"},
      {"sum of pool.dex_spot between t=t-hours(36) and t=t-minutes(720)", "4"},
      {"sum of pool.dex_spot between t=t-weeks(1) and t=t-hours(12)", "7"},
      {"sum of pool.dex_spot between t and t=t-days(1)", "0"},
      {"mean of pool.dex_spot between t and t=t-days(1)", "NaN"},
      // 3/365 - 2/365 years falls a millisecond short of day 1, which is left out
      {"last_value of pool.dex_spot between t=t-days(7) and t=t-days(2)", "1"},
      {"max of pool.dex_spot between t=t-days(7) and t", "8"},
      {"min of pool.dex_spot between t=t-days(2) and t", "2"},
      {"mean of pool.liquidity between t and t", "NaN"},
      {"sum of pool.total_fees between t and t", "!Metric name pool.total_fees does not exist in simulation"},
      {"nothing of pool.total_fees between t and t", "!Undefined metric function 'nothing'"},
      // values read at the evaluated block
      {"pool.current_tick",
       "!No metric pool.current_tick available in block BlockNumber(22600), last available in block "
       "BlockNumber(15400)"},
      {"pool.total_fees", "!Metric name pool.total_fees does not exist in simulation"},
      {"1 + pool.total_fees * pool.current_tick", "!Metric name pool.total_fees does not exist in simulation"},
  };
  for (const auto& c : cases) {
    Locals locals;
    const NumExpr expr = bound_number(c.text, w.registry());
    EXPECT_EQ(outcome(eval_num_expr(expr, none, w.at(kNow), locals)), c.expected) << c.text;
  }
}

TEST(Evaluate, NonIntegralPowerKeepsTheSignOfItsBase) {
  const EvalWorld w = world();
  Locals locals;
  // The base is -4: its magnitude is raised, 4 ** 0.5 = 2, and the sign is put back, giving -2
  // where sqrt of a negative number gives an absent value. The result is compared with a
  // tolerance, not as text.
  auto root = eval_num_expr(bound_number("(0 - 4) ** 0.5", w.registry()), {}, w.at(kNow), locals);
  ASSERT_TRUE(root);
  EXPECT_NEAR(root->to_f64(), -2.0, 1e-9);
}

// The current_tick operand works as a probe: reading it at kNow is an error, so a row containing
// it that ends in true or false proves it was skipped. A false left side ends "and", a true one
// ends "or", but a failing left side is returned even when the right is the literal true.
// Comparisons with the absent liquidity are false, hence "not" in front of one gives true.
TEST(Evaluate, ConditionTable) {
  const EvalWorld w = world();
  const EvalCase cases[] = {
      {"pool.dex_spot = 8.00", "true"},
      {"pool.liquidity = pool.liquidity", "false"},
      {"(1 / 0) = (1 / 0)", "false"},
      {"pool.liquidity < 1 or pool.liquidity <= 1 or pool.liquidity > 1 or pool.liquidity >= 1", "false"},
      {"not pool.liquidity = 1", "true"},
      {"pool.dex_spot > 1 and pool.current_tick > 0",
       "!No metric pool.current_tick available in block "
       "BlockNumber(22600), last available in block BlockNumber(15400)"},
      {"pool.dex_spot < 1 and pool.current_tick > 0", "false"},
      {"pool.dex_spot > 1 or pool.current_tick > 0", "true"},
      {"pool.current_tick > 0 or true",
       "!No metric pool.current_tick available in block BlockNumber(22600), last "
       "available in block BlockNumber(15400)"},
      {"true and not false", "true"},
  };
  for (const auto& c : cases) {
    Locals locals;
    EXPECT_EQ(outcome(eval_bool_expr(bound_condition(c.text, w.registry()), {}, w.at(kNow), locals)), c.expected)
        << c.text;
  }
}

// Only "not equal" holds with an absent side; the grammar never builds it.
TEST(Evaluate, ComparisonsWithAnAbsentSide) {
  const EvalWorld w = world();
  const auto lit = [](std::string_view t) {
    return NumExpr{NumExpr::Literal{t == "NaN" ? Decimal::nan() : *Decimal::from_str(t)}};
  };
  // Joins the outcomes of the six comparisons in array order, Eq, Ne, Lt, Le, Gt, Ge, each
  // followed by a space. The expected strings below are read by that position, so reordering the
  // array means rewriting them.
  const auto all = [&](std::string_view a, std::string_view b) {
    const BoolExpr ops[] = {{BoolExpr::Eq{lit(a), lit(b)}}, {BoolExpr::Ne{lit(a), lit(b)}},
                            {BoolExpr::Lt{lit(a), lit(b)}}, {BoolExpr::Le{lit(a), lit(b)}},
                            {BoolExpr::Gt{lit(a), lit(b)}}, {BoolExpr::Ge{lit(a), lit(b)}}};
    std::string out;
    for (const BoolExpr& op : ops) {
      Locals locals;
      out += outcome(eval_bool_expr(op, {}, w.at(kNow), locals)) + " ";
    }
    return out;
  };
  EXPECT_EQ(all("1", "2"), "false true true true false false ");
  EXPECT_EQ(all("2.0", "2"), "true false false true false true ");
  EXPECT_EQ(all("NaN", "1"), "false true false false false false ");
  EXPECT_EQ(all("1", "NaN"), "false true false false false false ");
  EXPECT_EQ(all("NaN", "NaN"), "false true false false false false ");
}

// Both names give the time since the start block in years of 365 days, and neither needs an
// observation at the block. 2,628,000 blocks of 12 seconds are 31,536,000 seconds, exactly one
// year; half as many, 1,314,000, give 0.5.
TEST(Evaluate, ElapsedTimeInYears) {
  const EvalWorld w = world();
  for (const char* name : {"current_time", "last_update"}) {
    Locals locals;
    const NumExpr expr = bound_number(name, w.registry());
    EXPECT_EQ(outcome(eval_num_expr(expr, {}, w.at(kStart), locals)), "0") << name;
    EXPECT_EQ(outcome(eval_num_expr(expr, {}, w.at(kStart + 2'628'000), locals)), "1") << name;
    EXPECT_EQ(outcome(eval_num_expr(expr, {}, w.at(kStart + 365 * kBlocksPerDay / 2), locals)), "0.5") << name;
  }
}

// The whole history is resampled daily before the window is cut: the
// resampled day 1 (90, between 100 and 80) enters the drawdown.
TEST(Evaluate, DailyMetricsResampleBeforeTheWindowIsCut) {
  const EvalWorld w = world();
  Locals locals;
  auto drawdown =
      eval_num_expr(bound_number("max_drawdown of pool.total_value_locked between t=t-days(2) and t", w.registry()), {},
                    w.at(kNow), locals);
  ASSERT_TRUE(drawdown) << drawdown.error().text();

  const auto day = [](int n) { return kvq::sim::kGenesis + std::chrono::seconds(12 * kStart) + std::chrono::days(n); };
  // Daily resampling fills the gap on day 1 with 90, halfway between 100 and 80, and the window
  // starts no later than that day. Cutting first would leave only 80 and 120, which never fall,
  // and the drawdown would be zero; the check against 0.0 below rules that out.
  auto expected_series = kvq::metrics::SingleTimeseries::create({day(1), day(2), day(3)}, {90, 80, 120}, kDailyPeriod);
  ASSERT_TRUE(expected_series);
  // The expected figure comes from the same registered function, so the test pins down which
  // points reach it and not the formula itself.
  auto expected = (*lookup_metric_function("max_drawdown"))(*expected_series);
  ASSERT_TRUE(expected);
  EXPECT_NE(*expected, 0.0);
  EXPECT_EQ(shown(*drawdown), shown(Decimal::from_f64(*expected)));
}

// An element-wise function on the operand: only in trees read from documents.
TEST(Evaluate, VectorFunctionOnTheSeries) {
  const EvalWorld w = world();
  const auto aggregation = [&](std::string name, std::string function) {
    return NumExpr{NumExpr::Aggregation{
        std::move(name),
        VecExpr{VecExpr::Call1{std::move(function),
                               Identifier{Identifier::Field{field_of(w.registry(), "pool.dex_spot")}}}},
        Window{BoundExpr{BoundExpr::DelayedCurrentTime{{TimeExpr::Unit::Days, 7}}},
               BoundExpr{BoundExpr::CurrentTime{}}}}};
  };
  Locals locals;
  // The function is applied to each value before the sum: sqrt of 1, 2, 4 and 8 adds up to 1 +
  // 1.4142 + 2 + 2.8284 = 7.2426.
  EXPECT_EQ(outcome(eval_num_expr(aggregation("sum", "sqrt"), {}, w.at(kNow), locals)), "7.242640687119286");
  EXPECT_EQ(outcome(eval_num_expr(aggregation("max", "abs"), {}, w.at(kNow), locals)), "8");
  EXPECT_EQ(outcome(eval_num_expr(aggregation("sum", "nothing"), {}, w.at(kNow), locals)),
            "!Undefined scalar function 'nothing' (with 1 arguments)");
  EXPECT_EQ(outcome(eval_num_expr(aggregation("nothing", "sqrt"), {}, w.at(kNow), locals)),
            "!Undefined metric function 'nothing'");
}

Statement assign(std::string name, NumExpr value) { return {Statement::Assign{std::move(name), std::move(value)}}; }
Statement give(NumExpr value) { return {Statement::Return{std::move(value)}}; }
// An empty otherwise list means that a false condition falls through to the statement after the
// branch, or off the end of the body.
Statement if_else(BoolExpr condition, std::vector<Statement> then, std::vector<Statement> otherwise) {
  return {Statement::IfElse{std::move(condition), std::move(then), std::move(otherwise)}};
}

// The bodies reach different ends: fact stops at n <= 0, forever and the ping and pong pair never
// stop, half returns nothing for x <= 0, and undefined reads a y that no statement sets. sqrt
// returns 0, so a call shows whether the built-in or the custom function answered.
CustomFunctions functions(const EvalWorld& w) {
  const auto& r = w.registry();
  // These names bind as local variables. With a.b among them, local_series passes binding and
  // fails only when evaluated, since an aggregation needs a series and a local holds one number.
  const std::set<std::string> xy{"x", "y", "n", "a.b"};
  const auto num = [&](std::string_view t) { return bound_number(t, r, xy); };
  const auto cond = [&](std::string_view t) { return bound_condition(t, r, xy); };
  // unchecked takes its expression from a tree that was parsed but never bound, so z reaches the
  // evaluator unresolved; the other bodies go through num and cond, which bind their names.
  std::vector<CustomFunction> list{
      {"fact", {"n"}, {if_else(cond("n <= 0"), {give(num("1"))}, {give(num("n * fact(n - 1)"))})}},
      {"forever", {"x"}, {give(num("forever(x)"))}},
      {"ping", {"x"}, {give(num("pong(x)"))}},
      {"pong", {"x"}, {give(num("ping(x + 1)"))}},
      {"add", {"x", "y"}, {give(num("x + y"))}},
      {"sqrt", {"x"}, {give(num("0"))}},
      {"half", {"x"}, {if_else(cond("x > 0"), {give(num("1"))}, {})}},
      {"branch", {"x"}, {if_else(cond("x > 0"), {assign("y", num("5"))}, {assign("y", num("6"))}), give(num("y"))}},
      {"undefined", {"x"}, {give(num("y"))}},
      {"spot", {}, {assign("x", num("pool.dex_spot")), give(num("x / 2"))}},
      {"twice", {"x", "x"}, {give(num("x"))}},
      {"unchecked", {"x"}, {give(*std::get<BoolExpr::Eq>(grammar::condition("z = 0")->node).left)}},
      {"local_series", {"x"}, {give(num("sum of a.b between t and t"))}},
  };
  CustomFunctions table;
  // The key is the name alone, so a name has one parameter list; a call with another argument
  // count, such as add(1), is refused.
  for (auto& f : list) table.emplace(f.name, std::move(f));
  return table;
}

// fact(5) multiplies 5 down to 1 and takes 1 for n = 0, giving 120, and spot() halves the current
// 8. sqrt(16) = 4 shows the built-in winning over the custom function of that name. With the
// doubled parameter of twice the last argument stands, so twice(1, 2) is 2. Endless recursion,
// direct or through ping and pong, ends in an error at a depth limit.
TEST(Evaluate, CustomFunctionTable) {
  const EvalWorld w = world();
  const CustomFunctions table = functions(w);
  const EvalCase cases[] = {
      {"fact(5) = 120", "true"},
      {"add(1, 2) = 3", "true"},
      {"add(1) > 0", "!Undefined function add (with 1 arguments)"},
      {"sqrt(16) = 4", "true"},
      {"half(1) = 1", "true"},
      {"half(0) = 1", "!No return on path"},
      {"branch(1) = 5 and branch(0) = 6", "true"},
      {"undefined(1) = 0", "!Undefined local variable 'y"},
      {"spot() = 4", "true"},
      {"twice(1, 2) = 2", "true"},
      {"forever(1) = 0", "!custom function recursion too deep"},
      {"ping(1) = 0", "!custom function recursion too deep"},
      {"unchecked(1) = 0", "!Unresolved name 'z'"},
      {"local_series(1) = 0", "!Local identifier not supported; Vec is required for aggregation"},
  };
  for (const auto& c : cases) {
    Locals locals;
    EXPECT_EQ(outcome(eval_bool_expr(bound_condition(c.text, w.registry()), table, w.at(kNow), locals)), c.expected)
        << c.text;
  }
}

TEST(Evaluate, CustomFunctionCalledDirectly) {
  const EvalWorld w = world();
  const CustomFunctions table = functions(w);
  const Decimal one = Decimal(1);
  // A direct call checks the argument count itself and has its own message; from a condition the
  // same mismatch reads as an undefined function.
  EXPECT_EQ(outcome(eval_custom_function(table.at("add"), std::span(&one, 1), table, w.at(kNow))),
            "!Invalid number of parameter for `add`; found 1, expected 2");
  const Decimal args[] = {Decimal(2), Decimal(3)};
  EXPECT_EQ(outcome(eval_custom_function(table.at("add"), args, table, w.at(kNow))), "5");
  // The caller's locals are not visible inside, and statements share theirs.
  Locals locals{{"y", Decimal(9)}};
  EXPECT_EQ(outcome(eval_custom_function(table.at("undefined"), std::span(&one, 1), table, w.at(kNow))),
            "!Undefined local variable 'y");
  // The assignment reads y = 9 from the map passed in and writes z = 10 back into it; an
  // assignment alone leaves returned empty.
  auto set = eval_statements(assign("z", bound_number("y + 1", w.registry(), {"y"})), table, w.at(kNow), locals);
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->returned);
  EXPECT_EQ(shown(locals.at("z")), "10");
}

TEST(Evaluate, DeepTreesAreErrorsNotCrashes) {
  const EvalWorld w = world();
  NumExpr deep{NumExpr::Literal{Decimal(1)}};
  // Each pass moves the tree so far into the left child of a new Add, giving a chain 10,000 deep.
  // It is built from nodes because the grammar, as the second half shows, refuses text of that
  // depth.
  for (int i = 0; i < 10'000; ++i) deep = NumExpr{NumExpr::Add{std::move(deep), NumExpr{NumExpr::Literal{Decimal(1)}}}};
  Locals locals;
  EXPECT_EQ(outcome(eval_num_expr(deep, {}, w.at(kNow), locals)), "!expression nested too deeply to evaluate");

  std::string text = "1";
  for (int i = 0; i < 10'000; ++i) text += " + 1";
  auto parsed = grammar::condition(text + " = 0");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text(), "condition nested too deeply");
}

// A condition compiled once gives what the tree walk gives, value or error, on
// every family of node: fields read now and over windows, the clock, built-in
// and custom functions, short-circuits, and names the checking pass would refuse;
// and on every comparison of two fields or literals, with either side recorded,
// stale, never observed or NaN.
TEST(Evaluate, CompiledConditionsAgreeWithTheTreeWalk) {
  const EvalWorld w = world();
  const CustomFunctions table = functions(w);
  const auto& r = w.registry();
  const auto series_of = [&](std::string metric, std::optional<std::string> element) {
    const Identifier spot{Identifier::Field{field_of(r, "pool.dex_spot")}};
    return NumExpr{NumExpr::Aggregation{
        std::move(metric), element ? VecExpr{VecExpr::Call1{*element, spot}} : VecExpr{VecExpr::Identifier{spot}},
        Window{BoundExpr{BoundExpr::DelayedCurrentTime{{TimeExpr::Unit::Days, 7}}},
               BoundExpr{BoundExpr::CurrentTime{}}}}};
  };
  const auto above_zero = [](NumExpr n) { return BoolExpr{BoolExpr::Gt{std::move(n), literal(0)}}; };
  std::vector<std::pair<std::string, BoolExpr>> trees;
  // Rows such as "1 > 2 and nothing(1) > 0" put an unknown function on the side that is skipped,
  // so compiling must leave that error to the evaluation, where it never comes up.
  for (const char* text : {"pool.dex_spot = 8.00",
                           "pool.liquidity = pool.liquidity",
                           "not pool.liquidity = 1",
                           "(1 / 0) = (1 / 0) or not 1 < 2 or 2 ** 3 >= 8 and 7 <= 7 - 1",
                           "pool.dex_spot * 2 - 1 / 4 > sqrt(16)",
                           "min(3, 2) + max(pool.liquidity, 2) = abs(0 - 2)",
                           "nothing(1) > 0",
                           "sqrt(1, 2) > 0",
                           "1 > 2 and nothing(1) > 0",
                           "1 < 2 or nothing(1) > 0",
                           "current_time > 0.008 and last_update < 1",
                           "sum of pool.dex_spot between t=t-days(7) and t = 15",
                           "max_drawdown of pool.total_value_locked between t=t-days(2) and t > 0",
                           "sum of pool.total_fees between t and t > 0",
                           "nothing of pool.total_fees between t and t > 0",
                           "pool.current_tick > 0",
                           "1 + pool.total_fees * pool.current_tick > 0",
                           "fact(5) = 120",
                           "add(1) > 0",
                           "sqrt(16) = 4",
                           "half(0) = 1",
                           "spot() = 4 and twice(1, 2) = 2",
                           "forever(1) = 0",
                           "ping(1) = 0",
                           "unchecked(1) = 0",
                           "local_series(1) = 0",
                           "undefined(1) = 0",
                           "pool.dex_spot < pool.total_value_locked",
                           "pool.total_value_locked <= pool.dex_spot",
                           "8 >= pool.dex_spot and 8 > pool.dex_spot",
                           "pool.dex_spot >= pool.current_tick",
                           "pool.dex_spot > pool.total_fees",
                           "pool.dex_spot = pool.liquidity",
                           "pool.liquidity < pool.dex_spot",
                           "pool.dex_spot > 1 + 1",
                           "pool.dex_spot < 8.0",
                           "pool.dex_spot <= 8",
                           "pool.dex_spot > 8",
                           "pool.dex_spot >= 8.00",
                           "pool.total_value_locked = pool.total_value_locked"})
    trees.emplace_back(text, bound_condition(text, r));
  trees.emplace_back("unbound name", *grammar::condition("z = 0"));
  // x is bound as a local, but no function call supplies it, so both forms meet an unset variable.
  trees.emplace_back("local variable", bound_condition("x > 0", r, {"x"}));
  trees.emplace_back("not equal", BoolExpr{BoolExpr::Ne{bound_number("pool.liquidity", r), literal(1)}});
  trees.emplace_back("not equal fields",
                     BoolExpr{BoolExpr::Ne{bound_number("pool.dex_spot", r), bound_number("pool.liquidity", r)}});
  // At kNow both sides are 8 and the result is false; at kStart the field's last observation is a
  // later one, so the read is an error.
  trees.emplace_back("a field not equal to itself",
                     BoolExpr{BoolExpr::Ne{bound_number("pool.dex_spot", r), bound_number("pool.dex_spot", r)}});
  trees.emplace_back("series of sqrt", above_zero(series_of("sum", "sqrt")));
  trees.emplace_back("unknown element function", above_zero(series_of("sum", "nothing")));
  // Both names are unknown here, so the two forms must also agree on which is reported first.
  trees.emplace_back("unknown metric before element", above_zero(series_of("nothing", "nothing")));
  trees.emplace_back("no series",
                     above_zero(NumExpr{NumExpr::Aggregation{
                         "sum", VecExpr{VecExpr::Identifier{Identifier{Identifier::Local{"x"}}}},
                         Window{BoundExpr{BoundExpr::CurrentTime{}}, BoundExpr{BoundExpr::CurrentTime{}}}}}));
  for (const auto& [name, tree] : trees) {
    // Compiled once and evaluated at two blocks, so anything the compiled form wrongly kept from
    // the first block would show at the second.
    const CompiledCondition compiled(tree);
    // At kStart fields read directly fail, because their last entries lie at later blocks or they
    // have none; at kNow dex_spot, liquidity and total_value_locked are current.
    for (const std::uint64_t block : {kStart, kNow}) {
      Locals locals;
      EXPECT_EQ(outcome(compiled.evaluate(table, w.at(block))),
                outcome(eval_bool_expr(tree, table, w.at(block), locals)))
          << name << " at block " << block;
    }
  }
}

}  // namespace
