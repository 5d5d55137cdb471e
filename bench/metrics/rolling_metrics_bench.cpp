// Rolling metrics over an hourly series of 100,000 points (about 11 years).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_series.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics::bench {
namespace {

constexpr std::size_t kPoints = 100'000;
constexpr Duration kHour = std::chrono::hours(1);

SingleTimeseries hourly_prices() {
  std::vector<Instant> stamps;
  for (std::size_t i = 0; i < kPoints; ++i) stamps.push_back(kStart + static_cast<long>(i) * kHour);
  return *SingleTimeseries::create(std::move(stamps), random_walk(kPoints), kHour);
}

// Argument: window in hours; 0 stands for one window over the whole series.
Duration window_of(const benchmark::State& state) {
  const auto days = state.range(0);
  return days == 0 ? static_cast<long>(kPoints - 1) * kHour : days * kHour;
}

template <auto metric>
void BM_Rolling(benchmark::State& state) {
  const auto prices = hourly_prices();
  const Duration window = window_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(metric(prices, kHour, window, 0.0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPoints));
}
BENCHMARK(BM_Rolling<rolling_sharpe_ratio>)->Name("RollingSharpe")->Arg(0)->Arg(24)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rolling<rolling_sortino_ratio>)->Name("RollingSortino")->Arg(0)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rolling<rolling_calmar_ratio>)->Name("RollingCalmar")->Arg(0)->Arg(720)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvq::metrics::bench
