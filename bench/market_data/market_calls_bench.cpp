// Market-call rows: one database row decoded with its call's normalisation (per row),
// and a cache file of 100,000 market-call rows replayed in each payload format
// (bytes per second of the file).
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench_scratch_dir.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_call_row_decoding.hpp"

namespace {

using namespace kvq::market_data;
using MarketCalls = cached::CompoundV2MarketCallsResult;

constexpr std::string_view kMarketCallsCall = "compound_v2_market_calls(bench)";

// A MariaDB row of the market-call statement, as its text protocol delivers it.
DbRow liquidation_row() {
  // Columns and cells pair up by position, eight of each, so a change to one list needs the same
  // change in the other. BINARY_FLAG marks the two 20-byte cells as bytes rather than text.
  const auto columns = std::make_shared<const std::vector<DbColumn>>(std::vector<DbColumn>{
      {MYSQL_TYPE_DATETIME, 0, "DATETIME"},
      {MYSQL_TYPE_LONGLONG, 0, "BIGINT"},
      {MYSQL_TYPE_LONG, 0, "INT"},
      {MYSQL_TYPE_VAR_STRING, 0, "VARCHAR"},
      {MYSQL_TYPE_VAR_STRING, BINARY_FLAG, "VARBINARY"},
      {MYSQL_TYPE_VAR_STRING, BINARY_FLAG, "VARBINARY"},
      {MYSQL_TYPE_BLOB, 0, "TEXT"},
      {MYSQL_TYPE_VAR_STRING, 0, "VARCHAR"},
  });
  // Numbers arrive as text. The adjacent raw literals join into one JSON object, whose repayAmount
  // has 24 digits and so would not fit in 64 bits.
  return DbRow{DbKind::StarRocks,
               columns,
               {"2021-03-04 05:06:07", "12000000", "3", "f5e3c462", std::string(20, '\xaa'), std::string(20, '\xbb'),
                R"({"borrower":"0xCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC","cTokenCollateral":)"
                R"("0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5","repayAmount":"123456789012345678901234"})",
                "1000000000000000000"}};
}

void BM_MarketCallRowDecoding(benchmark::State& state) {
  // Made once, so the loop times the decoding and not the building of the row.
  const DbRow row = liquidation_row();
  for (auto _ : state) {
    auto decoded = map_market_call_row(row);
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}

// The file of one format, written once per process.
const std::string& market_calls_file(CacheFormat format) {
  // Runs on the first call and writes both formats from the same rows, so the two replays differ
  // in encoding alone.
  static const std::string dir = [] {
    const auto path = bench::bench_scratch_dir() / "market_calls";
    std::filesystem::create_directories(path);
    const auto row = map_market_call_row(liquidation_row());
    // One decoded row is copied 100,000 times; the loop below then moves the copies apart.
    MarketCalls rows(100'000, *row);
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
      // Row 5 ends up 5 blocks and 60 seconds after the decoded row; the fields not touched here
      // stay equal in all rows.
      rows[i].block_number += i;
      rows[i].timestamp += std::chrono::seconds(12 * i);
    }
    write_cache_file(kMarketCallsCall, (path / "json").string(), 0, rows, CacheFormat::JSON);
    write_cache_file(kMarketCallsCall, (path / "msgpack").string(), 0, rows, CacheFormat::MessagePack);
    return path.string();
  }();
  // Initialised after dir, whose value they extend. The returned reference stays valid until the
  // statics are destroyed at exit.
  static const std::string json = dir + "/json";
  static const std::string msgpack = dir + "/msgpack";
  return format == CacheFormat::JSON ? json : msgpack;
}

void BM_MarketCallsReplay(benchmark::State& state) {
  const auto& path = market_calls_file(static_cast<CacheFormat>(state.range(0)));
  for (auto _ : state) {
    auto rows = read_cache_file<MarketCalls>(kMarketCallsCall, path);
    // The size is looked at only when the read succeeded.
    if (!rows || rows->size() != 100'000) state.SkipWithError("replay failed");
    benchmark::DoNotOptimize(rows);
  }
  // Bytes are those on disk, so the two formats may be measured over different totals; items per
  // second compares them directly.
  state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
  state.SetItemsProcessed(state.iterations() * 100'000);
}

BENCHMARK(BM_MarketCallRowDecoding);
// Argument: 0 JSON, 1 MessagePack.
BENCHMARK(BM_MarketCallsReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
