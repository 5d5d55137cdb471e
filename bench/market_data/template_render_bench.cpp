// Every SQL query call parses and renders its template anew: the cost of both for
// the largest query template (pool calls), with its bounds and selection set.
#include <benchmark/benchmark.h>

#include <string>

#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/market_data/template/template_engine.hpp"
#include "kvq/serial/json.hpp"

namespace {

using namespace kvq::market_data;

void BM_ParseAndRenderPoolCalls(benchmark::State& state) {
  const std::string source(kPoolCallsStarRocksSql);
  const auto context = *kvq::serial::read_json(
      R"({"contract_address":"88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin_block_number":12376729,)"
      R"("end_block_number":12500000,"function_selection":["3C8A7D8D","A34123A7","128ACB08","4F1EB3D8"],)"
      R"("limit":1000,"db_version":{"provider":"community","id":"3.2"},"database":"eth"})");
  for (auto _ : state) {
    TemplateEngine engine(TextEscaping::MySql);
    benchmark::DoNotOptimize(engine.add_template("template.sql", source));
    auto text = engine.render("template.sql", context);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_ParseAndRenderPoolCalls);

}  // namespace
