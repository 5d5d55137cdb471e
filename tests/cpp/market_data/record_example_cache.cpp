// Records the example simulation's market-data answers from the test services into a
// cache directory (JSON files and the call log "calls.log"); run through
// scripts/record_example_cache, which starts the services and empties the directory.
#include <cstdio>
#include <memory>

#include "market_data/example_calls.hpp"
#include "market_data/test_servers.hpp"

int main(int argc, char** argv) {
  using namespace kvq::market_data;
  const auto server = test::server(DbKind::StarRocks);
  if (argc != 2 || !server) {
    std::fprintf(stderr, "usage: record_example_cache CACHE_DIR (under scripts/test_services)\n");
    return 2;
  }
  CacheLoggerSettings settings;
  settings.cache_dir = argv[1];
  settings.log_file = std::string(argv[1]) + "/calls.log";
  settings.cache_format = CacheFormat::JSON;
  settings.cache_action = CacheAction::Write;
  settings.correlation_id = "example";
  DirectConnectionDescriptor connection;
  connection.starrocks = server;
  const auto answers = kvq::market_data::testing::run_example_calls(
      std::make_shared<const TessarulConfig>(TessarulConfig{settings, ConnectionDescriptor(connection)}));
  if (!answers) {
    std::fprintf(stderr, "%s\n", answers.error().to_string().c_str());
    return 1;
  }
  return 0;
}
