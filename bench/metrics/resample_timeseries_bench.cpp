// Daily resampling of an irregular series of 100,000 observations (about one
// every 12 simulated blocks), as every evaluation of a daily metric does.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_series.hpp"
#include "kvq/metrics/resample_timeseries.hpp"

namespace kvq::metrics::bench {
namespace {

void BM_ResampleDaily(benchmark::State& state) {
  constexpr std::size_t kPoints = 100'000;
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> gap(60, 300);
  std::vector<Instant> stamps;
  Instant t = kStart;
  for (std::size_t i = 0; i < kPoints; ++i) {
    stamps.push_back(t);
    t += std::chrono::seconds(gap(rng));
  }
  const auto series = *SingleTimeseries::create(std::move(stamps), random_walk(kPoints), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(resample_timeseries(series, std::chrono::days(1)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPoints));
}
BENCHMARK(BM_ResampleDaily)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvq::metrics::bench
