// The exchange-rate series' hot paths: the rate of one database row (price text to
// double), reading a cached payload of a million rows in each format, and sampling
// a series at 100,000 instants.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/sqrt_price_rate.hpp"
#include "kvq/wideint/int128_text.hpp"

namespace {

using namespace kvq::market_data;
using Rates = cached::UniswapV3PoolExchangeRateResult;

// Square-root prices of a USDC/WETH-like pool, as the database sends them.
std::vector<std::string> price_texts() {
  // A fixed seed gives the same texts in every run, so timings stay comparable.
  std::mt19937_64 rng(7);
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) {
    // The top half keeps 48 random bits, so after the shift by 64 the value stays below 2^112.
    const unsigned __int128 hi = rng() >> 16;
    const unsigned __int128 wide = (hi << 64) | rng();
    texts.push_back(kvq::wideint::to_string(wide));
  }
  return texts;
}

void BM_RatePerRow(benchmark::State& state) {
  const auto texts = price_texts();
  // The factor depends on the decimals alone, so one value serves all the rows.
  const double factor = decimals_factor(6, 18);
  std::size_t i = 0;
  for (auto _ : state) {
    // With 1024 texts the mask works as a modulo: i = 1024 reads text 0 again. Cycling varies the
    // input without generating text inside the loop.
    auto price = parse_big_unsigned(texts[i++ & 1023]);
    benchmark::DoNotOptimize(exchange_rate_from_sqrt_price(*price, two_pow_96(), factor));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RatePerRow);

// Rows come in time order: row i is 12 * i seconds and i blocks after the first, and the rate
// grows by 1e-9 a row.
std::vector<UniswapV3PoolExchangeRateRowData> series(std::size_t n) {
  std::vector<UniswapV3PoolExchangeRateRowData> rows;
  rows.reserve(n);
  const auto start = *kvq::sim::parse_rfc3339("2023-04-07T23:58:11Z");
  for (std::size_t i = 0; i < n; ++i)
    rows.push_back({start + std::chrono::seconds(12 * i), 17'000'000 + i, 0.0005 + 1e-9 * static_cast<double>(i)});
  return rows;
}

void read_payload(benchmark::State& state, CacheFormat format) {
  // Encoding happens once, ahead of timing; the loop measures decoding from memory, with no file
  // involved.
  const auto payload = *encode_cache_payload(Rates{series(1'000'000)}, format);
  for (auto _ : state) benchmark::DoNotOptimize(decode_cache_payload<Rates>(format, payload));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
void BM_ReadMillionRowsMsgpack(benchmark::State& state) { read_payload(state, CacheFormat::MessagePack); }
void BM_ReadMillionRowsJson(benchmark::State& state) { read_payload(state, CacheFormat::JSON); }
BENCHMARK(BM_ReadMillionRowsMsgpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMillionRowsJson)->Unit(benchmark::kMillisecond);

void BM_Sample100kInstants(benchmark::State& state) {
  const auto points = series(100'000);
  std::mt19937_64 rng(11);
  // Offsets run from 0 to 1,199,999 seconds while the last point lies at 1,199,988, so an instant
  // can fall up to 11 seconds past the series. The instants are unsorted and may repeat.
  std::vector<kvq::sim::UtcTime> instants;
  for (int i = 0; i < 100'000; ++i)
    instants.push_back(points.front().timestamp + std::chrono::seconds(rng() % (12 * 100'000)));
  for (auto _ : state) benchmark::DoNotOptimize(sample_rates(points, instants));
  // An item is one sampled instant, not one point of the series.
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_Sample100kInstants)->Unit(benchmark::kMillisecond);

}  // namespace
