// Records the back-test example's market data into a cache directory (JSON files and
// the call log "calls.log"): the example itself runs to its stop block in Write mode
// against the GraphQL stand-in's fixture folder "backtest", so the cache holds exactly
// the queries a run makes. Run through scripts/record_example_cache, which starts the
// services and empties the directory.
#include <cstdio>

#include "kvq/config/config_file.hpp"

#include "engine/document_simulator.hpp"
#include "engine/example_document.hpp"
#include "market_data/graphql_server.hpp"

int main(int argc, char** argv) {
  using namespace kvq;
  const auto endpoint = market_data::test::graphql_endpoint("backtest");
  if (argc != 3 || !endpoint) {
    std::fprintf(stderr, "usage: record_backtest_cache DOCUMENT CACHE_DIR (under scripts/test_services)\n");
    return 2;
  }
  auto document = config::ConfigFile::from_yaml(engine::testing::read_text(argv[1]));
  if (!document) {
    std::fprintf(stderr, "%s\n", document.error().text().c_str());
    return 1;
  }
  market_data::CacheLoggerSettings settings;
  settings.cache_dir = argv[2];
  settings.log_file = std::string(argv[2]) + "/calls.log";
  settings.cache_format = market_data::CacheFormat::JSON;
  settings.cache_action = market_data::CacheAction::Write;
  settings.correlation_id = "backtest";
  const auto config =
      std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{settings, *endpoint});
  auto simulator = engine::testing::simulator_from_document(document->config, config);
  if (!simulator) {
    std::fprintf(stderr, "%s\n", simulator.error().alternate().c_str());
    return 1;
  }
  if (auto series = simulator->collect_metric_series(); !series) {
    std::fprintf(stderr, "%s\n", series.error().alternate().c_str());
    return 1;
  }
  return 0;
}
