#pragma once
// A simulator built from a document through the product's build, its market data
// served by a recorded cache in Read mode (an endpoint where nothing listens, so a
// call that went live would fail), and its collected series as one JSON text, whole or
// saved midway and resumed.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/simulator_from_document.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::engine::testing {

// `log_file`: where the calls are logged; none: nowhere.
inline market_data::TessarulConfigHandle cached_market_data(const std::string& cache_dir,
                                                            std::optional<std::string> log_file) {
  market_data::CacheLoggerSettings settings;
  settings.cache_dir = cache_dir;
  settings.cache_action = market_data::CacheAction::Read;
  settings.log_file = std::move(log_file);
  return std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
      settings, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}});
}

inline sim::Result<Simulator> simulator_from_document(const config::ConfigVersion& config,
                                                      const market_data::TessarulConfigHandle& market_data) {
  auto simulator =
      build_simulator(config, {.factories = {std::make_shared<UniswapV3Factory>()}, .market_data = [market_data] {
                                 return std::expected<market_data::TessarulDataSource, ErrorChain>(market_data);
                               }});
  if (!simulator) return std::unexpected(std::move(simulator.error().report));
  // A simulation of these documents reads no market data through the run's client once
  // built; without it, its saved form reads back in a process that has no market-data
  // settings, as the suites that save simulations are.
  if (std::holds_alternative<config::SimulationEnv>(config.simulation_or_backtest_environment))
    simulator->shared_state.tessarul_client.reset();
  return std::move(*simulator);
}

// The examples' recorded market data (beside the fixtures folder from KVQ_FIXTURES,
// else tests/fixtures), calls logged nowhere.
inline market_data::TessarulConfigHandle example_market_data() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return cached_market_data(std::string(fixtures ? fixtures : "tests/fixtures") + "/../../examples/market_data_cache",
                            std::nullopt);
}

// A YAML document's simulator over the examples' recorded market data; a document
// that does not read is the error.
inline sim::Result<Simulator> simulator_over_example_data(std::string_view yaml) {
  auto document = config::ConfigFile::from_yaml(std::string(yaml));
  if (!document) return std::unexpected(sim::ErrorReport::msg(document.error().text()));
  return simulator_from_document(document->config, example_market_data());
}

// A JSON string's inside.
inline std::string json_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// {"name": {"block_timestamps": [...], "values": [...]}, ...} by name, one metric a
// line; values in their shortest exact form, null for none.
inline std::string series_json(std::vector<NamedSeries> series) {
  std::ranges::sort(series, {}, &NamedSeries::name);
  std::string out = "{";
  for (std::size_t i = 0; i < series.size(); ++i) {
    std::vector<std::string> values;
    for (double v : series[i].values) values.push_back(std::isnan(v) ? "null" : fmt::format("{}", v));
    out +=
        fmt::format("{}\n  \"{}\": {{\"block_timestamps\": [{}], \"values\": [{}]}}", i == 0 ? "" : ",",
                    json_escaped(series[i].name), fmt::join(series[i].block_timestamps, ", "), fmt::join(values, ", "));
  }
  return out + "\n}\n";
}

// The collected series as JSON text, or the error's.
inline std::string series_text(const Simulator& simulator, const MetricSeries& series) {
  auto named = series_output(series, simulator.time, simulator.shared_state.parameters);
  return named ? series_json(std::move(*named)) : named.error().alternate();
}

// The whole run's series as JSON text, or the error's.
inline std::string run_to_text(sim::Result<Simulator>& simulator) {
  if (!simulator) return simulator.error().alternate();
  auto series = simulator->collect_metric_series();
  return series ? series_text(*simulator, *series) : series.error().alternate();
}

// Runs `steps` blocks, saves the simulator, reads it back (it must write the same text
// again) and runs it on to its end: the series of both parts as one JSON text, or what
// went wrong.
inline std::string run_saved_midway(Simulator& simulator, int steps) {
  MetricSeries series;
  for (int i = 0; i < steps; ++i) {
    auto step = simulator.next();
    if (!step) return step.error().alternate();
    if (!*step) return "the run ended before it was saved";
    series.append(**step);
  }
  const auto saved = serial::to_json(simulator);
  if (!saved) return "not saved: " + saved.error().text();
  auto restored = serial::from_json<Simulator>(*saved);
  if (!restored) return "not read back: " + restored.error().text();
  if (serial::to_json(*restored) != saved) return "read back, it writes another text";
  while (true) {
    auto step = restored->next();
    if (!step) return step.error().alternate();
    if (!*step) break;
    series.append(**step);
  }
  return series_text(*restored, series);
}

}  // namespace kvq::engine::testing
