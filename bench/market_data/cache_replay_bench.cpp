// Replaying a cache file of 100,000 exchange-rate rows in each payload format,
// against reading the same bytes without decoding them; figures in bytes per second
// of the file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_scratch_dir.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"

namespace {

using namespace kvq::market_data;
using Rates = cached::UniswapV3PoolExchangeRateResult;

// Passed to the writer and to the readers alike, so the entries are read under the call they were
// written for.
constexpr std::string_view kCall = "uniswap_v3_pool_exchange_rate(bench)";

// The file of one format, written once per process.
const std::string& cache_file(CacheFormat format) {
  // The first call writes both files, whichever format it asks for. The benchmarks call this ahead
  // of their loops, so writing is not timed.
  static const std::string dir = [] {
    const auto path = bench::bench_scratch_dir() / "rates";
    std::filesystem::create_directories(path);
    // Rates holds its vector as an optional value, so it is created with an empty vector for
    // rows-> to append to.
    Rates rows{std::vector<UniswapV3PoolExchangeRateRowData>{}};
    const auto start = *kvq::sim::parse_rfc3339("2023-01-01T00:00:00Z");
    for (std::uint64_t i = 0; i < 100'000; ++i) {
      // Row 1, for instance, is 12 seconds and one block after the start, with the rate 1 /
      // 1620.251.
      rows->push_back({start + std::chrono::seconds(12 * i), 16'308'190 + i, 1.0 / (1620.25 + 0.001 * double(i))});
    }
    write_cache_file(kCall, (path / "json").string(), 0, rows, CacheFormat::JSON);
    write_cache_file(kCall, (path / "msgpack").string(), 0, rows, CacheFormat::MessagePack);
    return path.string();
  }();
  static const std::string json = dir + "/json";
  static const std::string msgpack = dir + "/msgpack";
  return format == CacheFormat::JSON ? json : msgpack;
}

std::int64_t file_size(const std::string& path) { return std::int64_t(std::filesystem::file_size(path)); }

void BM_PlainFileRead(benchmark::State& state) {
  const auto& path = cache_file(static_cast<CacheFormat>(state.range(0)));
  for (auto _ : state) {
    // Opening the file is part of each iteration, as it is for read_cache_file, which also starts
    // from a path.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str());
  }
  state.SetBytesProcessed(state.iterations() * file_size(path));
}

void BM_CacheReplay(benchmark::State& state) {
  const auto& path = cache_file(static_cast<CacheFormat>(state.range(0)));
  for (auto _ : state) {
    auto rows = read_cache_file<Rates>(kCall, path);
    // Null stands for a failed read, so the next test covers three failures: no result, a result
    // without rows, and a wrong row count.
    const Rates* rates = rows ? &*rows : nullptr;
    if (rates == nullptr || !rates->has_value() || (*rates)->size() != 100'000) state.SkipWithError("replay failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * file_size(path));
  state.SetItemsProcessed(state.iterations() * 100'000);
}

// Argument: 0 JSON, 1 MessagePack.
// The entry's own check (stated size and payload digest), which every replay pays.
void BM_CacheEntryCheck(benchmark::State& state) {
  const auto& path = cache_file(static_cast<CacheFormat>(state.range(0)));
  // Loaded once, so the loop times check_cache_entry by itself.
  const auto file = read_cache_header(kCall, path);
  if (!file) state.SkipWithError("header");
  for (auto _ : state) {
    // A value here means the entry was refused; an empty result lets it pass.
    auto refused = check_cache_entry(*file, path);
    if (refused) state.SkipWithError("entry refused");
    benchmark::DoNotOptimize(refused);
  }
  // Counts payload bytes, where the other two benchmarks count the whole file.
  state.SetBytesProcessed(state.iterations() * std::int64_t(file->payload().size()));
}

BENCHMARK(BM_CacheEntryCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFileRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
