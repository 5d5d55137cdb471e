// The pool queries' hot paths: decoding one raw call input with the pool ABI (the SQL
// form of the pool calls does it once per row) and one Swap event log (the slot0
// query's row), and replaying cache files of 100,000 pool-call rows and of 100,000
// position rows in each payload format, in bytes per second of the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench_scratch_dir.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"

namespace {

using namespace kvq::market_data;
using namespace std::string_view_literals;
using PoolCalls = cached::UniswapV3PoolCallsResult;

// The text before the parenthesis also names the cache file, in replay_file.
constexpr std::string_view kPoolCallsCall = "uniswap_v3_pool_calls(bench)";
// Both row makers produce this many rows, and replay checks each read against it.
constexpr std::size_t kPoolCallRows = 100'000;

// Right-aligns tail in a 32-byte word; tail may hold at most 32 bytes, since the unsigned
// subtraction would otherwise wrap. Passing 0xff as fill keeps a negative number negative: f2 76
// 18 then reads as -887272.
std::string abi_word(std::string_view tail, char fill = 0) {
  return std::string(32 - tail.size(), fill) + std::string(tail);
}

// Inputs as the statement cuts them: selector and the words read.
std::string pool_call_input(std::size_t i) {
  const std::string recipient = abi_word(std::string(20, '\xab'));
  switch (i % 4) {
    case 0:
      // After the 4-byte selector come four words, 132 bytes in all. The sv literals carry their
      // zero bytes, which a C string would cut: 01 00 is 256 here.
      return "\x3c\x8a\x7d\x8d" + recipient + abi_word("\xf2\x76\x18"sv, '\xff') + abi_word("\x0d\x89\xe8"sv) +
             abi_word("\x01\x00"sv);
    case 1:
      return "\xa3\x41\x23\xa7" + abi_word("\xf2\x76\x18"sv, '\xff') + abi_word("\x0d\x89\xe8"sv) +
             abi_word("\x01\x00"sv);
    case 2:
      return "\x12\x8a\xcb\x08" + recipient + abi_word("\x01"sv) + std::string(32, '\xff') +
             abi_word("\x01\x00\x00\x27\x6a\x3a"sv);
    default:
      return "\x4f\x1e\xb3\xd8" + recipient + abi_word("\x00\x00\x0a"sv) + abi_word("\x00\x00\x14"sv) +
             std::string(64, '\xff');
  }
}

const UniswapV3AbiDecoder& pool_decoder() {
  static const auto d = UniswapV3AbiDecoder::create();
  return *d;
}

void BM_DecodeCall(benchmark::State& state) {
  const std::string input = pool_call_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pool_decoder().decode_call(input));
  state.SetItemsProcessed(state.iterations());
}

// A Swap log as the slot0 query reads it: three topics and five data words.
void BM_DecodeSwapEvent(benchmark::State& state) {
  const auto& events = pool_decoder().entries().events;
  const auto swap = std::find_if(events.begin(), events.end(), [](const AbiEvent& e) { return e.name == "Swap"; });
  AbiWord sender{};
  // The order matters: all 32 bytes are filled, then the first 12 zeroed, which leaves a 20-byte
  // address padded as the ABI does.
  sender.fill(0xab);
  std::fill_n(sender.begin(), 12, 0);
  const std::vector<AbiWord> topics{swap->topic, sender, sender};
  // Word by word: two of all 0xff, 2^96 (a one and twelve zero bytes), 100, and a sign-extended
  // -887272.
  const std::string data = std::string(64, '\xff') +
                           abi_word("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv) + abi_word("\x64"sv) +
                           std::string(29, '\xff') + "\xf2\x76\x18";
  for (auto _ : state) benchmark::DoNotOptimize(pool_decoder().decode_event(topics, data, true));
  state.SetItemsProcessed(state.iterations());
}

void BM_CreateDecoder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(UniswapV3AbiDecoder::create());
}

constexpr std::string_view kPositionsCall = "uniswap_v3_pool_liquidity_positions(bench)";
using Positions = cached::UniswapV3PoolLiquidityPositionsResult;

PoolCalls pool_call_rows() {
  PoolCalls rows;
  rows.reserve(kPoolCallRows);
  const auto start = *kvq::sim::parse_rfc3339("2023-01-01T00:00:00Z");
  for (std::size_t i = 0; i < kPoolCallRows; ++i) {
    // Row i has call shape i % 4 and arguments from the decoder itself, so the four kinds are
    // evenly mixed in the file.
    auto call = pool_decoder().decode_call(pool_call_input(i));
    std::string name(to_string(call->kind));
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    // Integer division groups rows by three: rows 3, 4 and 5 share the second block, 12 seconds
    // after the first, and take indexes 0, 1 and 2.
    rows.push_back({start + std::chrono::seconds(12 * (i / 3)), 16'308'190 + i / 3, static_cast<std::uint32_t>(i % 3),
                    name, kvq::core::EthAddr(), std::move(call->arguments)});
  }
  return rows;
}

Positions position_rows() {
  Positions rows;
  rows.reserve(kPoolCallRows);
  const auto start = *kvq::sim::parse_rfc3339("2021-05-05T00:00:00Z");
  for (std::size_t i = 0; i < kPoolCallRows; ++i) {
    // Ticks are multiples of 60 up to 59,940, used as the range -tick to tick. Every thousandth
    // row, from row 0 on, has the empty range 0 to 0.
    const auto tick = static_cast<std::int32_t>(60 * (i % 1000));
    // Odd rows carry a number here and even ones none, so the file holds both the present and the
    // absent form. The two times drift apart: row 10 has 10 and 20 seconds after the start.
    rows.push_back({i % 2 ? std::optional<std::uint64_t>(i) : std::nullopt, kvq::core::EthAddr(), -tick, tick,
                    BigDecimal{false, std::to_string(123456789 + i), 12}, start + std::chrono::seconds(i),
                    start + std::chrono::seconds(2 * i), static_cast<std::int32_t>(i % 7)});
  }
  return rows;
}

// The file of one call and format, written once per process.
template <class Rows>
std::string replay_file(std::string_view call, CacheFormat format, Rows (*make)()) {
  // One set of rows per Rows type, not per call: a second call with the same Rows would get the
  // first one's rows. Both formats are written from this set.
  static const Rows rows = make();
  // The name is the call up to its parenthesis, so uniswap_v3_pool_calls(bench) in JSON goes to
  // uniswap_v3_pool_calls.json.
  const auto path = bench::bench_scratch_dir() / (std::string(call.substr(0, call.find('('))) +
                                                  (format == CacheFormat::JSON ? ".json" : ".msgpack"));
  // The library may enter a benchmark function several times while it settles the iteration count,
  // so a file already there is reused.
  if (!std::filesystem::exists(path)) write_cache_file(call, path.string(), 0, rows, format);
  return path.string();
}

template <class Rows>
void replay(benchmark::State& state, std::string_view call, Rows (*make)()) {
  // Making the rows and writing the file happen here, outside the timed loop.
  const auto path = replay_file(call, static_cast<CacheFormat>(state.range(0)), make);
  for (auto _ : state) {
    auto rows = read_cache_file<Rows>(call, path);
    if (!rows || rows->size() != kPoolCallRows) state.SkipWithError("replay failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPoolCallRows));
}

// Rows is deduced from the maker's return type, which also fixes the type that read_cache_file
// decodes into.
void BM_PoolCallsCacheReplay(benchmark::State& state) { replay(state, kPoolCallsCall, pool_call_rows); }
void BM_PositionsCacheReplay(benchmark::State& state) { replay(state, kPositionsCall, position_rows); }

// Argument: 0 mint, 1 burn, 2 swap, 3 collect.
BENCHMARK(BM_DecodeCall)->DenseRange(0, 3);
BENCHMARK(BM_DecodeSwapEvent);
BENCHMARK(BM_CreateDecoder)->Unit(benchmark::kMicrosecond);
// Argument: 0 JSON, 1 MessagePack.
BENCHMARK(BM_PoolCallsCacheReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionsCacheReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
