// Timing the build of a document over the example's recorded market data: the text is
// read once, outside the timing, and each iteration builds the simulator from it; a
// document that does not read or build skips the benchmark with its error.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kvq/config/config_file.hpp"

#include "engine/document_simulator.hpp"

namespace kvq::engine::testing {

// Items: `items` per build.
inline void time_builds(benchmark::State& bench, const std::string& text, std::int64_t items) {
  const auto document = config::ConfigFile::from_yaml(text);
  if (!document) {
    bench.SkipWithError(document.error().text().c_str());
    return;
  }
  const auto market_data = cached_market_data(KVQ_EXAMPLE_CACHE, std::nullopt);
  for (auto _ : bench) {
    auto simulator = simulator_from_document(document->config, market_data);
    if (!simulator) {
      bench.SkipWithError(simulator.error().alternate().c_str());
      return;
    }
    benchmark::DoNotOptimize(simulator);
  }
  bench.SetItemsProcessed(bench.iterations() * items);
}

}  // namespace kvq::engine::testing
