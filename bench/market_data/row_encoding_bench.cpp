// Cache files and the cache check encode every row of a query: per-row cost of the
// three forms for a pool-call row (the widest) and a block row (the most numerous).
#include <benchmark/benchmark.h>

#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/market_data/rows/row_encoding.hpp"
#include "kvq/serial/json.hpp"

namespace {

using namespace kvq::market_data;

// A mint row whose arguments are a small JSON object, so encoding it covers nested keys and values
// as well as flat columns. The parse results are dereferenced unchecked, so both literals must
// stay valid.
UniswapV3PoolCallsRowData pool_call() {
  kvq::serial::JsonReadOptions sorted;
  // Object keys are read in sorted order; the literal already lists them that way, from amount to
  // tickUpper.
  sorted.sort_objects = true;
  return {
      *kvq::sim::parse_rfc3339("2021-05-05T21:42:11.25Z"),
      12376729,
      17,
      "mint",
      kvq::core::EthAddr(),
      *kvq::serial::read_json(
          R"({"amount":"1000000000000000000","recipient":"0xc36442b4a4522e871399cd717abdd847ab11fe88","tickLower":-887220,"tickUpper":887220})",
          sorted)};
}

template <class Row, class Encode>
void run(benchmark::State& state, const Row& row, Encode encode) {
  // One buffer serves all iterations: clearing it normally keeps its capacity, so after the first
  // pass the time goes into encoding, not into growing the string.
  std::string out;
  for (auto _ : state) {
    // The encoders append, so without this the text of earlier iterations would pile up.
    out.clear();
    benchmark::DoNotOptimize(encode(row, out));
  }
  // One row per iteration, so items per second reads as rows per second.
  state.SetItemsProcessed(state.iterations());
}

void BM_PoolCallCompactJson(benchmark::State& s) {
  run(s, pool_call(), [](const auto& r, std::string& o) { return append_compact_json(r, o).has_value(); });
}
void BM_PoolCallIndentedJson(benchmark::State& s) {
  run(s, pool_call(), [](const auto& r, std::string& o) { return append_indented_json(r, o, 1).has_value(); });
}
void BM_PoolCallMsgpack(benchmark::State& s) {
  run(s, pool_call(), [](const auto& r, std::string& o) { return append_msgpack(r, o).has_value(); });
}
void BM_BlockCompactJson(benchmark::State& s) {
  run(s, BlockInfo{18000000, *kvq::sim::parse_rfc3339("2023-08-26T00:00:00Z")},
      [](const auto& r, std::string& o) { return append_compact_json(r, o).has_value(); });
}
void BM_BlockMsgpack(benchmark::State& s) {
  run(s, BlockInfo{18000000, *kvq::sim::parse_rfc3339("2023-08-26T00:00:00Z")},
      [](const auto& r, std::string& o) { return append_msgpack(r, o).has_value(); });
}

BENCHMARK(BM_PoolCallCompactJson);
BENCHMARK(BM_PoolCallIndentedJson);
BENCHMARK(BM_PoolCallMsgpack);
BENCHMARK(BM_BlockCompactJson);
BENCHMARK(BM_BlockMsgpack);

}  // namespace
