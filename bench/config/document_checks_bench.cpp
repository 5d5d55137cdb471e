// What a simulator's build spends judging the example document before it builds
// anything: the rule walk, then, per protocol entry, the schema checks of the
// common section and the entry (schemas generated anew, as every check does), and
// the pool factory's intake (reads the checked entry, holds it to its rules).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kvq/config/config_file.hpp"
#include "kvq/config/document_checks.hpp"
#include "kvq/config/schema_check.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/config/uniswap_v3_intake.hpp"

namespace {

using namespace kvq::config;

const ConfigVersion& example() {
  static const ConfigVersion config = [] {
    std::ifstream in(KVQ_EXAMPLE_DOCUMENT);
    std::stringstream text;
    text << in.rdbuf();
    auto file = ConfigFile::from_yaml(text.str());
    if (!file) throw std::runtime_error(file.error().text());
    return file->config;
  }();
  return config;
}

const kvq::serial::Value& pool_entry() {
  return std::get<SimulationEnv>(example().simulation_or_backtest_environment).protocols_to_simulate.begin()->second;
}

void BM_RuleWalkExample(benchmark::State& state) {
  const ConfigVersion& config = example();
  for (auto _ : state) benchmark::DoNotOptimize(validate(config));
}
BENCHMARK(BM_RuleWalkExample)->Unit(benchmark::kMicrosecond);

void BM_SchemaCheckExample(benchmark::State& state) {
  const kvq::serial::Value common = kvq::serial::write_value(example().common);
  const kvq::serial::Value& entry = pool_entry();
  for (auto _ : state) {
    auto checked = check_protocol_config("uniswap_v3", common, common_schema(), entry, uniswap_v3_simulation_schema());
    if (!checked) state.SkipWithError(checked.error().to_string().c_str());
    benchmark::DoNotOptimize(checked);
  }
}
BENCHMARK(BM_SchemaCheckExample)->Unit(benchmark::kMicrosecond);

void BM_PoolFactoryIntakeExample(benchmark::State& state) {
  const kvq::serial::Value& entry = pool_entry();
  for (auto _ : state) {
    auto read_entry = read_uniswap_v3_simulation_entry(entry);
    if (!read_entry) state.SkipWithError("the example does not pass the intake");
    benchmark::DoNotOptimize(read_entry);
  }
}
BENCHMARK(BM_PoolFactoryIntakeExample)->Unit(benchmark::kMicrosecond);

}  // namespace
