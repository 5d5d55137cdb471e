// Evaluating conditions at a block over fields already observed: a condition of
// 20 comparisons (walking its tree, and compiled as agents' conditions are), and a
// 30-day Sharpe ratio over a year of hourly observations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "fields/agent_variable_field.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/compiled_condition.hpp"
#include "kvq/lang/evaluate.hpp"

namespace {

using kvq::decimal::Decimal;
using namespace kvq::lang;

// Each benchmark fills a field history by hand, builds an expression over those fields, and
// evaluates it repeatedly in a context set at the block of the last observation. The tree walk and
// the compiled form share the same twenty comparisons, so their figures can be compared directly.
// An evaluation that fails or gives an unexpected result is reported as a benchmark error.
constexpr std::uint64_t kBlocksPerHour = 300;

kvq::fields::SimulationField variable(int i) {
  return kvq::fields::testing::agent_variable_field("alice", "v" + std::to_string(i));
}

NumExpr read(int i) { return {NumExpr::Identifier{Identifier{Identifier::Field{variable(i)}}}}; }
NumExpr literal(int i) { return {NumExpr::Literal{Decimal(i)}}; }

struct World {
  kvq::fields::SimulatorRegistry registry = kvq::fields::registry_with_reserved_scopes();
  kvq::sim::SimulationTime time{0, std::nullopt, kvq::sim::SimulationBlockProvider{}};
  FieldHistory history;
};

// v_i > i for i in 0..19, joined by AND: every comparison holds, so all run.
struct TwentyComparisons {
  World w;
  static constexpr std::uint64_t kBlock = 1000;
  // The first comparison seeds the tree, because each And added in the constructor needs a left
  // operand.
  BoolExpr tree{BoolExpr::Gt{read(0), literal(0)}};
  TwentyComparisons() {
    w.history[variable(0)].push_back({kBlock, Decimal(1)});
    for (int i = 1; i < 20; ++i) {
      w.history[variable(i)].push_back({kBlock, Decimal(i + 1)});
      // The old tree becomes the left operand, so the Ands nest to the left, 19 deep: ((v0 > 0 AND
      // v1 > 1) AND v2 > 2) and so on. Each v_i is recorded as i + 1, so the last comparison is 20
      // > 19.
      tree = BoolExpr{BoolExpr::And{std::move(tree), BoolExpr{BoolExpr::Gt{read(i), literal(i)}}}};
    }
  }
  // Evaluates at kBlock, the block where the constructor recorded every value.
  EvalContext context() const { return EvalContext(w.time, kBlock, w.registry, w.history); }
};

void BM_TwentyComparisons(benchmark::State& state) {
  const TwentyComparisons c;
  const CustomFunctions functions;
  const EvalContext context = c.context();
  for (auto _ : state) {
    Locals locals;
    auto result = eval_bool_expr(c.tree, functions, context, locals);
    if (!result || !*result) state.SkipWithError("the condition should hold");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_TwentyComparisons);

void BM_TwentyComparisonsCompiled(benchmark::State& state) {
  const TwentyComparisons c;
  // Compiled once before the loop, so the timing covers evaluation only.
  const CompiledCondition compiled(c.tree);
  const CustomFunctions functions;
  const EvalContext context = c.context();
  for (auto _ : state) {
    auto result = compiled.evaluate(functions, context);
    if (!result || !*result) state.SkipWithError("the condition should hold");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_TwentyComparisonsCompiled);

// sharpe_ratio of alice.variables.v0 between t=t-days(30) and t, at the last of
// 8,760 hourly observations of a wavy price.
void BM_MonthlySharpeOverAYearOfHours(benchmark::State& state) {
  World w;
  auto& observations = w.history[variable(0)];
  constexpr int kHours = 8760;
  // Hour h lands on block h * 300, so the last one, 8,759, is at block 2,627,700. The price swings
  // by 10 around a slowly rising base and stays above 90, so returns vary and never divide by
  // zero.
  for (int h = 0; h < kHours; ++h)
    observations.push_back({static_cast<std::uint64_t>(h) * kBlocksPerHour,
                            Decimal::from_f64(100.0 + 10.0 * std::sin(h / 50.0) + 0.01 * h)});
  const NumExpr sharpe{NumExpr::Aggregation{"sharpe_ratio",
                                            VecExpr{VecExpr::Identifier{Identifier{Identifier::Field{variable(0)}}}},
                                            Window{BoundExpr{BoundExpr::DelayedCurrentTime{{TimeExpr::Unit::Days, 30}}},
                                                   BoundExpr{BoundExpr::CurrentTime{}}}}};
  const CustomFunctions functions;
  // Taken from the last observation, so the window ends where the history does.
  const EvalContext context(w.time, observations.back().block, w.registry, w.history);
  for (auto _ : state) {
    Locals locals;
    auto result = eval_num_expr(sharpe, functions, context, locals);
    // NaN is rejected too, since a ratio without a value would still count as a successful result.
    if (!result || result->is_nan()) state.SkipWithError("the ratio should have a value");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_MonthlySharpeOverAYearOfHours)->Unit(benchmark::kMicrosecond);

}  // namespace
