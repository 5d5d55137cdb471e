// Keeping the history that windowed conditions read: one processed block's
// observation recorded and the history pruned to a 30-day window, in the steady
// state where each block drops as many old observations as it adds (read daily: a
// day's observations at once, once a day).
#include <benchmark/benchmark.h>

#include <string>

#include "fields/agent_variable_field.hpp"
#include "kvq/engine/run/run_step.hpp"
#include "kvq/fields/reserved_scopes.hpp"

namespace {

using kvq::decimal::Decimal;
using namespace kvq::lang;

constexpr std::uint64_t kBlocksPerHour = 300;

kvq::fields::SimulationField variable(int i) {
  return kvq::fields::testing::agent_variable_field("alice", "v" + std::to_string(i));
}

// Hourly blocks: a windowed field and nine plain ones observed at each.
void record_hourly_under_a_thirty_day_window(benchmark::State& state, WindowReading reading) {
  const auto registry = kvq::fields::registry_with_reserved_scopes();
  const kvq::sim::SimulationTime time{0, std::nullopt, kvq::sim::SimulationBlockProvider{}};
  SeriesWindows windows;
  windows.add(variable(0),
              Window{BoundExpr{BoundExpr::DelayedCurrentTime{TimeExpr{TimeExpr::Unit::Days, 30}}},
                     BoundExpr{BoundExpr::CurrentTime{}}},
              reading);
  kvq::engine::ObserverOutputs outputs;
  kvq::engine::StepObservations step;
  for (int i = 0; i < 10; ++i) step.observables.insert(variable(i), Decimal(i));
  std::uint64_t block = 0;
  // Fill the window first: 30 days of hours.
  for (int hour = 0; hour < 30 * 24; ++hour, block += kBlocksPerHour) {
    step.block = block;
    kvq::engine::record_observations(outputs, step, windows, time, registry);
  }
  for (auto _ : state) {
    step.block = block;
    kvq::engine::record_observations(outputs, step, windows, time, registry);
    block += kBlocksPerHour;
    benchmark::DoNotOptimize(outputs.history.size());
  }
}

void BM_RecordHourlyObservationsUnderAThirtyDayWindow(benchmark::State& state) {
  record_hourly_under_a_thirty_day_window(state, WindowReading::Values);
}
BENCHMARK(BM_RecordHourlyObservationsUnderAThirtyDayWindow);

void BM_RecordHourlyObservationsUnderAThirtyDayDailyWindow(benchmark::State& state) {
  record_hourly_under_a_thirty_day_window(state, WindowReading::Daily);
}
BENCHMARK(BM_RecordHourlyObservationsUnderAThirtyDayDailyWindow);

}  // namespace
