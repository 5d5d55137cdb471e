#pragma once
// A simulator built from a document the way the product builds one, its market data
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
#include "kvq/engine/build_preparation.hpp"
#include "kvq/engine/simulator_build.hpp"
#include "kvq/engine/simulator_codec.hpp"
#include "kvq/engine/uniswap_v3_factory.hpp"
#include "kvq/market_data/queries/blocks/tessarul_block_source.hpp"
#include "kvq/market_data/wallet_token_lookup.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/spot/spot_sources.hpp"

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
  const market_data::DataSourceProvider source = [market_data] {
    return std::expected<market_data::TessarulDataSource, ErrorChain>(market_data);
  };
  const config::CommonConfigParams& common = config.common.params();
  const bool backtest = std::holds_alternative<config::BackTestEnv>(config.simulation_or_backtest_environment);
  BuilderInputs inputs{{std::make_shared<UniswapV3Factory>(nullptr, source)},
                       {common.mandatory_tokens,
                        {},
                        common.numeraire,
                        backtest ? spot::ExecutionMode::Backtest : spot::ExecutionMode::Simulation},
                       false,
                       std::make_shared<market_data::TessarulBlockSource>(source),
                       std::make_shared<market_data::MarketTokenInfoLookup>(source)};
  auto prepared = prepare(config, std::move(inputs));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // A back-test's pools load their history through the simulation's own client.
  if (backtest) prepared->shared_state.tessarul_client = market_data::TessarulDataSource(market_data);
  if (config.spot) {
    const spot::SpotServicesProvider services =
        [market_data]() -> std::expected<spot::SpotServices, sim::SimulatorError> {
      return spot::SpotServices{*market_data::simulator_runtime(), market_data::TessarulDataSource(market_data)};
    };
    auto processes = spot::build_sources(config.spot->spot_list, prepared->time, services);
    if (!processes) return std::unexpected(std::move(processes.error()));
    prepared->shared_state.spot_oracle_builder.processes = std::move(*processes);
  }
  return from_builder(simulator_parts(std::move(*prepared)));
}

// A YAML document's simulator over the examples' recorded market data (the fixtures
// folder from KVQ_FIXTURES, else tests/fixtures); a document that does not read is
// the error.
inline sim::Result<Simulator> simulator_over_example_data(std::string_view yaml) {
  auto document = config::ConfigFile::from_yaml(std::string(yaml));
  if (!document) return std::unexpected(sim::ErrorReport::msg(document.error().text()));
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  const std::string cache = std::string(fixtures ? fixtures : "tests/fixtures") + "/../../examples/market_data_cache";
  return simulator_from_document(document->config, cached_market_data(cache, std::nullopt));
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
    accumulate(series, **step);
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
    accumulate(series, **step);
  }
  return series_text(*restored, series);
}

}  // namespace kvq::engine::testing
