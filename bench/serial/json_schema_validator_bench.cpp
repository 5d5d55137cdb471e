// Checking a pool-action payload against its schema: the schema compiled once and
// held, as the pool does, against what compiling it for every payload would cost.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "kvq/serial/json.hpp"
#include "kvq/serial/json_schema_validator.hpp"

namespace ks = kvq::serial;

namespace {

// The pool-action payload schema, as the kit generates it (a golden file).
ks::Value payload_schema() {
  std::ifstream in(KVQ_FIXTURES_DIR "/uniswap_v3/payload_schema.json");
  std::stringstream text;
  text << in.rdbuf();
  return *ks::read_json(text.str());
}

constexpr std::string_view raw_mint = R"({"Mint":{"amount":"1_000_000e6","tick_lower":-887220,"tick_upper":887220,)"
                                      R"("from":"0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2"}})";
constexpr std::string_view user_swap = R"({"swap":{"amount":"1000.5","token_in":"USDC"}})";
constexpr std::string_view bad_mint = R"({"Mint":{"amount":-1,"tick_lower":"low","from":"0x12"}})";

ks::Value parsed(std::string_view text) { return *ks::read_json(text); }

void BM_ValidateWithHeldSchema(benchmark::State& state, std::string_view doc) {
  const auto schema = *ks::JsonSchema::compile(payload_schema());
  const ks::Value value = parsed(doc);
  for (auto _ : state) {
    auto result = schema.validate(value);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(BM_ValidateWithHeldSchema, raw_mint, raw_mint);
BENCHMARK_CAPTURE(BM_ValidateWithHeldSchema, user_swap, user_swap);
BENCHMARK_CAPTURE(BM_ValidateWithHeldSchema, refused_mint, bad_mint);

// A refused payload with its report text.
void BM_ReportOfRefusedPayload(benchmark::State& state) {
  const auto schema = *ks::JsonSchema::compile(payload_schema());
  const ks::Value value = parsed(bad_mint);
  for (auto _ : state) {
    auto text = ks::validation_report(*schema.validate(value));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReportOfRefusedPayload);

// What every payload would pay if the schema were compiled for each check.
void BM_ValidateCompilingEachTime(benchmark::State& state) {
  const ks::Value schema = payload_schema();
  const ks::Value value = parsed(raw_mint);
  for (auto _ : state) {
    auto result = ks::JsonSchema::compile(schema)->validate(value);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ValidateCompilingEachTime);

}  // namespace
