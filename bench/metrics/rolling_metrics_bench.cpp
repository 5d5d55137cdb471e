// Rolling metrics over an hourly series of 100,000 points (about 11 years).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_series.hpp"
#include "kvq/metrics/detail/window_statistics.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics::bench {
namespace {

constexpr std::size_t kSeriesPoints = 100'000;
constexpr Duration kHour = std::chrono::hours(1);

SingleTimeseries hourly_prices() {
  std::vector<Instant> stamps;
  for (std::size_t i = 0; i < kSeriesPoints; ++i) stamps.push_back(kStart + static_cast<long>(i) * kHour);
  return *SingleTimeseries::create(std::move(stamps), random_walk(kSeriesPoints), kHour);
}

// Arguments: window in hours (0 stands for one window over the whole series),
// then the threads allowed (0: one per core).
template <auto metric>
void BM_Rolling(benchmark::State& state) {
  const auto prices = hourly_prices();
  const auto hours = state.range(0);
  // The zero case spans first to last stamp: 100,000 hourly points cover 99,999 hours.
  const Duration window = hours == 0 ? static_cast<long>(kSeriesPoints - 1) * kHour : hours * kHour;
  detail::set_window_threads(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(metric(prices, kHour, window, 0.0));
  // The setting is not tied to this run, so it goes back to one thread per core for whatever runs
  // later in the process.
  detail::set_window_threads(0);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSeriesPoints));
}

// The 720-hour window runs on one thread and then on all cores, which shows the gain from
// threading. Real time is needed because the default CPU time covers only the main thread and
// would miss work done on others.
void cases(benchmark::internal::Benchmark* b, bool short_windows) {
  b->ArgNames({"window", "threads"})->Args({0, 0});
  if (short_windows) b->Args({24, 0});
  b->Args({720, 1})->Args({720, 0})->UseRealTime()->Unit(benchmark::kMillisecond);
}

// Only this metric also gets the 24-hour window.
BENCHMARK(BM_Rolling<rolling_sharpe_ratio>)->Name("RollingSharpe")->Apply([](auto* b) { cases(b, true); });
BENCHMARK(BM_Rolling<rolling_sortino_ratio>)->Name("RollingSortino")->Apply([](auto* b) { cases(b, false); });
BENCHMARK(BM_Rolling<rolling_calmar_ratio>)->Name("RollingCalmar")->Apply([](auto* b) { cases(b, false); });

}  // namespace
}  // namespace kvq::metrics::bench
