// The pool-call path: decoding one raw call input with the pool ABI (the SQL form does
// it once per row) and one Swap event log (the slot0 query's row), and replaying a cache file of 100,000 pool-call rows
// in each payload format, in bytes per second of the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"

namespace {

using namespace kvq::market_data;
using namespace std::string_view_literals;
using Calls = cached::UniswapV3PoolCallsResult;

constexpr std::string_view kPoolCallsCall = "uniswap_v3_pool_calls(bench)";
constexpr std::size_t kPoolCallRows = 100'000;

// Pads on the left to a 32-byte ABI word. The tail must be at most 32 bytes, as a longer one would
// wrap the unsigned subtraction. A fill of 0xff extends the sign: f2 76 18 becomes -887272, while
// 0d 89 e8 padded with zeros is 887272.
std::string abi_word(std::string_view tail, char fill = 0) {
  return std::string(32 - tail.size(), fill) + std::string(tail);
}

// Inputs as the statement cuts them: selector and the words read.
std::string pool_call_input(std::size_t i) {
  // A 20-byte address sits at the low end of its word, behind twelve zero bytes.
  const std::string recipient = abi_word(std::string(20, '\xab'));
  switch (i % 4) {
    case 0:
      // The sv suffix keeps zero bytes: as a plain C string, 01 00 would end after its first byte
      // and the word would hold 1 instead of 256.
      return "\x3c\x8a\x7d\x8d" + recipient + abi_word("\xf2\x76\x18"sv, '\xff') + abi_word("\x0d\x89\xe8"sv) +
             abi_word("\x01\x00"sv);
    case 1:
      return "\xa3\x41\x23\xa7" + abi_word("\xf2\x76\x18"sv, '\xff') + abi_word("\x0d\x89\xe8"sv) +
             abi_word("\x01\x00"sv);
    case 2:
      // The 32 bytes of 0xff are a whole word, -1 when read as a signed number.
      return "\x12\x8a\xcb\x08" + recipient + abi_word("\x01"sv) + std::string(32, '\xff') +
             abi_word("\x01\x00\x00\x27\x6a\x3a"sv);
    default:
      // The two small words hold 10 and 20; the 64 bytes of 0xff fill two more words with the
      // largest unsigned value.
      return "\x4f\x1e\xb3\xd8" + recipient + abi_word("\x00\x00\x0a"sv) + abi_word("\x00\x00\x14"sv) +
             std::string(64, '\xff');
  }
}

const UniswapV3AbiDecoder& pool_decoder() {
  // Created on first use and shared by the callers; the returned reference points into d, which
  // lives until the process ends.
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
  // The topic is taken from the decoder's own event table, which has to hold an event of this
  // name.
  const auto swap = std::find_if(events.begin(), events.end(), [](const AbiEvent& e) { return e.name == "Swap"; });
  AbiWord sender{};
  sender.fill(0xab);
  // Clearing the first 12 bytes after the fill leaves a 20-byte address at the end of the word.
  std::fill_n(sender.begin(), 12, 0);
  const std::vector<AbiWord> topics{swap->topic, sender, sender};
  // Five words, 160 bytes: two of all 0xff, then 2^96, 100, and -887272 made of 29 bytes of 0xff
  // and a three-byte tail.
  const std::string data = std::string(64, '\xff') +
                           abi_word("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv) + abi_word("\x64"sv) +
                           std::string(29, '\xff') + "\xf2\x76\x18";
  for (auto _ : state) benchmark::DoNotOptimize(pool_decoder().decode_event(topics, data, true));
  state.SetItemsProcessed(state.iterations());
}

void BM_CreateDecoder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(UniswapV3AbiDecoder::create());
}

// The file of one format, written once per process.
std::string pool_calls_cache_file(CacheFormat format) {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("kvq_pool_calls_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    // atexit takes a plain function, so the lambda captures nothing and rebuilds the path from the
    // process id. It is registered before dir is complete, so it runs after dir is destroyed and
    // must not use it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("kvq_pool_calls_bench_" + std::to_string(::getpid())), ignored);
    });
    Calls rows;
    rows.reserve(kPoolCallRows);
    const auto start = *kvq::sim::parse_rfc3339("2023-01-01T00:00:00Z");
    for (std::size_t i = 0; i < kPoolCallRows; ++i) {
      auto call = pool_decoder().decode_call(pool_call_input(i));
      std::string name(to_string(call->kind));
      // Capitalises a first letter from a to z, so 'm' becomes 'M'.
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      // Three calls share a block: i = 7 falls in block 16,308,192, 24 seconds after the start,
      // with index 1.
      rows.push_back({start + std::chrono::seconds(12 * (i / 3)), 16'308'190 + i / 3, static_cast<std::uint32_t>(i % 3),
                      name, kvq::core::EthAddr(), std::move(call->arguments)});
    }
    write_cache_file(kPoolCallsCall, (path / "json").string(), 0, rows, CacheFormat::JSON);
    write_cache_file(kPoolCallsCall, (path / "msgpack").string(), 0, rows, CacheFormat::MessagePack);
    return path;
  }();
  return (dir / (format == CacheFormat::JSON ? "json" : "msgpack")).string();
}

void BM_PoolCallsCacheReplay(benchmark::State& state) {
  const auto path = pool_calls_cache_file(static_cast<CacheFormat>(state.range(0)));
  for (auto _ : state) {
    auto rows = read_cache_file<Calls>(kPoolCallsCall, path);
    if (!rows || rows->size() != kPoolCallRows) state.SkipWithError("replay failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPoolCallRows));
}

// Argument: 0 mint, 1 burn, 2 swap, 3 collect.
BENCHMARK(BM_DecodeCall)->DenseRange(0, 3);
BENCHMARK(BM_DecodeSwapEvent);
BENCHMARK(BM_CreateDecoder)->Unit(benchmark::kMicrosecond);
// Argument: 0 JSON, 1 MessagePack.
BENCHMARK(BM_PoolCallsCacheReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
