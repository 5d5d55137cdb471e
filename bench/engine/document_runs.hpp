// Timing whole runs of a document: the simulator is built afresh, outside the timing,
// for each iteration, from the given recorded market data; `run` gives an error's text
// or nothing, and a failure skips the benchmark with that text.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kvq/config/config_file.hpp"

#include "engine/document_simulator.hpp"

namespace kvq::engine::testing {

// Times `run` on the document's simulator; items: `items` per run.
template <class Run>
void time_document_runs(benchmark::State& bench, const std::string& text, const std::string& cache, std::uint64_t items,
                        Run run) {
  const auto parsed = config::ConfigFile::from_yaml(text);
  if (!parsed) {
    bench.SkipWithError(parsed.error().text().c_str());
    return;
  }
  const auto market_data = cached_market_data(cache, std::nullopt);
  for (auto _ : bench) {
    bench.PauseTiming();
    auto simulator = simulator_from_document(parsed->config, market_data);
    bench.ResumeTiming();
    if (!simulator) {
      bench.SkipWithError(simulator.error().alternate().c_str());
      return;
    }
    if (std::optional<std::string> failed = run(*simulator)) {
      bench.SkipWithError(failed->c_str());
      return;
    }
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(items));
}

// Times collecting the run's metric series; `check` gives what is wrong with them, or
// nothing.
template <class Check>
void time_series_runs(benchmark::State& bench, const std::string& text, const std::string& cache, std::uint64_t items,
                      Check check) {
  time_document_runs(bench, text, cache, items, [&](Simulator& simulator) -> std::optional<std::string> {
    auto series = simulator.collect_metric_series();
    if (!series) return series.error().alternate();
    return check(*series);
  });
}

}  // namespace kvq::engine::testing
