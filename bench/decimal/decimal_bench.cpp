/*
 * Times decimal arithmetic, comparison, parsing, printing and conversion from double. The
 * two-operand benchmarks share one loop, which takes the operation as a callable and steps through
 * a fixed table of pairs, so each reported time is an average over mixed scales and signs. Parsing
 * and printing use one short number and one long one instead, so their costs can be compared by
 * length.
 */
#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

#include "kvq/decimal/decimal.hpp"

namespace {

using kvq::decimal::Decimal;

// Operand pairs typical of amounts and prices: mixed scales, a few large ones.
std::vector<std::pair<Decimal, Decimal>> operands() {
  const char* texts[][2] = {
      {"1500000", "0.0005"},
      {"12345.678901", "3.2"},
      {"0.000123", "987654321.5"},
      {"79228162514264.337593543950", "1.0001"},
      {"-42.25", "7"},
      {"3.14159265358979323846", "2.718281828459045"},
  };
  std::vector<std::pair<Decimal, Decimal>> out;
  // A new row must hold two texts that parse, and its second number must not be zero, since the
  // same rows feed the division.
  for (auto& t : texts) out.emplace_back(*Decimal::from_str(t[0]), *Decimal::from_str(t[1]));
  return out;
}

template <class Op>
void run(benchmark::State& state, Op op) {
  const auto pairs = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps: with six pairs, the seventh iteration (i = 6, 6 % 6 = 0) takes the first
    // pair again.
    const auto& [a, b] = pairs[i++ % pairs.size()];
    benchmark::DoNotOptimize(op(a, b));
  }
}

void BM_DecimalAdd(benchmark::State& s) {
  run(s, [](const Decimal& a, const Decimal& b) { return a + b; });
}
void BM_DecimalMul(benchmark::State& s) {
  run(s, [](const Decimal& a, const Decimal& b) { return a * b; });
}
void BM_DecimalDiv(benchmark::State& s) {
  run(s, [](const Decimal& a, const Decimal& b) { return a / b; });
}
void BM_DecimalCompare(benchmark::State& s) {
  run(s, [](const Decimal& a, const Decimal& b) { return a < b; });
}
void BM_DecimalParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Decimal::from_str("12345.678901"));
}
void BM_DecimalPrint(benchmark::State& state) {
  // Parsed before the loop, so that only the printing is timed.
  const Decimal d = *Decimal::from_str("-12345.678901");
  for (auto _ : state) benchmark::DoNotOptimize(d.to_string());
}
// 29 significant digits: the widest mantissa, at the largest scale.
constexpr const char* kLongText = "7.9228162514264337593543950335";
void BM_DecimalParseLong(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Decimal::from_str(kLongText));
}
void BM_DecimalPrintLong(benchmark::State& state) {
  const Decimal d = *Decimal::from_str(kLongText);
  for (auto _ : state) benchmark::DoNotOptimize(d.to_string());
}
// Doubles as metrics produce them: prices, amounts, rates, a few tiny and huge ones.
void BM_DecimalFromDouble(benchmark::State& state) {
  const double values[] = {1.0001, 3012.457812345, 0.000123, 1.5e-7, 12345678.9, -42.25, 6.02e23, 1e-30};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Decimal::from_f64(values[i++ % std::size(values)]));
}

BENCHMARK(BM_DecimalAdd);
BENCHMARK(BM_DecimalMul);
BENCHMARK(BM_DecimalDiv);
BENCHMARK(BM_DecimalCompare);
BENCHMARK(BM_DecimalParse);
BENCHMARK(BM_DecimalPrint);
BENCHMARK(BM_DecimalParseLong);
BENCHMARK(BM_DecimalPrintLong);
BENCHMARK(BM_DecimalFromDouble);

}  // namespace
