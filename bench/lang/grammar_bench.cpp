// Parsing a large condition, and writing and reading its document form.
#include <benchmark/benchmark.h>

#include <string>

#include "kvq/lang/grammar.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"

namespace {

// Comparisons lo..hi-1, split in halves joined by AND and OR in turn, each half
// in parentheses: a balanced tree of `n` comparisons.
std::string balanced(int lo, int hi, int level) {
  // A one-number range is a leaf. An empty range never passes this test and would split without
  // end, so hi must be greater than lo.
  if (hi - lo == 1) {
    const std::string i = std::to_string(lo);
    // lo % 4 picks the shape, so neighbouring leaves differ: 0 gives "pool0.price > 0.5" and 7
    // gives "f(x7, 2) ^ 2 = 7".
    switch (lo % 4) {
      case 0: return "pool" + i + ".price > " + i + ".5";
      case 1: return "alice.all.wallet_holdings:{token=\"WETH\"} <= " + i + " * x" + i;
      case 2: return "mean of p.fees between t=t-days(" + i + ") and t >= 0.01";
      default: return "f(x" + i + ", 2) ^ 2 = " + i;
    }
  }
  const int mid = (lo + hi) / 2;
  // Even levels write AND, odd ones OR: for 200 comparisons the root joins 0..99 and 100..199 with
  // AND, and each of those joins two groups of fifty with OR.
  return "(" + balanced(lo, mid, level + 1) + (level % 2 ? " OR " : " AND ") + balanced(mid, hi, level + 1) + ")";
}

const std::string& condition_of_200() {
  // Built on the first call and kept, so the benchmarks here work on the same text.
  static const std::string text = balanced(0, 200, 0);
  return text;
}

void BM_ParseBalancedCondition(benchmark::State& state) {
  const std::string& text = condition_of_200();
  for (auto _ : state) {
    auto tree = kvq::lang::grammar::condition(text);
    if (!tree) state.SkipWithError(tree.error().text().c_str());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBalancedCondition)->Unit(benchmark::kMicrosecond);

void BM_WriteConditionJson(benchmark::State& state) {
  // Parsed ahead of the loop, so the timing covers writing alone.
  const auto tree = kvq::lang::grammar::condition(condition_of_200());
  for (auto _ : state) benchmark::DoNotOptimize(kvq::serial::to_json(*tree));
}
BENCHMARK(BM_WriteConditionJson)->Unit(benchmark::kMicrosecond);

void BM_ReadConditionJson(benchmark::State& state) {
  // The parse and the write both happen before timing starts; the loop measures rebuilding a
  // BoolExpr from the text.
  const std::string json = *kvq::serial::to_json(*kvq::lang::grammar::condition(condition_of_200()));
  for (auto _ : state) benchmark::DoNotOptimize(kvq::serial::from_json<kvq::lang::BoolExpr>(json));
}
BENCHMARK(BM_ReadConditionJson)->Unit(benchmark::kMicrosecond);

}  // namespace
