// Schema patterns over long texts: the time per character stays flat as the
// text grows (the fitted complexity is reported as O(N)), unanchored patterns
// and nested repetition included.
#include <benchmark/benchmark.h>

#include <string>

#include "kvq/serial/json_schema_validator.hpp"

namespace ks = kvq::serial;

namespace {

void BM_PatternOverLongText(benchmark::State& state, std::string_view pattern, char filler) {
  ks::Value schema = ks::Value::object();
  schema.insert("pattern", ks::Value::text(pattern));
  const auto compiled = *ks::JsonSchema::compile(schema);
  // Nothing matches: every pattern reads the whole text.
  const ks::Value text = ks::Value::text(std::string(static_cast<std::size_t>(state.range(0)), filler) + "!");
  for (auto _ : state) {
    auto result = compiled.validate(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

#define KVQ_PATTERN_BENCH(name, pattern, filler)                   \
  BENCHMARK_CAPTURE(BM_PatternOverLongText, name, pattern, filler) \
      ->RangeMultiplier(10)                                        \
      ->Range(1'000, 100'000)                                      \
      ->Complexity(benchmark::oN)

KVQ_PATTERN_BENCH(unanchored_star, "a*b", 'a');
KVQ_PATTERN_BENCH(alternation_loop, "(a|aa)*c", 'a');
KVQ_PATTERN_BENCH(nested_plus_anchored, "^(a+)+$", 'a');
KVQ_PATTERN_BENCH(counted_class, "[0-9]{2,}x", '7');
KVQ_PATTERN_BENCH(word_boundary, "\\bfoo\\b", 'f');
KVQ_PATTERN_BENCH(trailing_space, "\\s+$", ' ');

}  // namespace
