// A back-test's replay generator in a saved simulator: every accepted form reads back
// to the generator that writes the same text again, every malformed one fails with
// its own message, and a generator saved while a window is being fetched goes on
// from where it stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/held_worker.hpp"
#include "engine/process_market_data.hpp"
#include "engine/replay_rows.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::engine {
namespace {

using market_data::testing::addr;
using market_data::testing::dec;
using testing::kReplayedPoolHex;
using testing::pool_name;
using testing::process_market_data;
using testing::row;

// The lower tick is given as text and the upper one as a number, so queuing this call depends on
// both spellings being read.
constexpr std::string_view kBurn = R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})";

// The written form of a generator of the pool (token decimals 6 and 18) at block 100.
const std::string kLoader = R"({"source":"TessarulDataSource","name":"weth_usdc","pool_address":")" +
                            std::string(kReplayedPoolHex) +
                            R"(","factor":"1000000000000","factor0":"1000000","factor1":"1000000000000000000"})";
// `gen` is spliced in as raw JSON, not quoted or checked, which lets the tests put a sequence, a
// bare string or a broken map in the loader's place. The keys stand in the order the writer uses,
// because the default result is compared with written text.
std::string cache_form(const std::string& gen = kLoader) {
  return R"({"ignore_past":true,"chunk_size":50000,"max_cache":1000000,"cached_up_to":100,"gen":)" + gen + "}";
}
// Both arguments are raw JSON as well; the defaults give a generator with an empty queue.
std::string body_form(const std::string& cache = cache_form(), const std::string& values = "[]") {
  return R"({"id":"backtest_weth_usdc","cache":)" + cache + R"(,"values":)" + values + "}";
}
// Adds the outer key that names the generator's type, which reading through the base pointer needs
// to pick the class.
std::string saved(const std::string& body) { return R"({"TessarulHistoricalGenerator":)" + body + "}"; }

// Builds in memory what body_form() describes as text: chunk size 50000, at most 1000000 cached,
// fetched up to block 100, no fetch running. The two must change together, or the comparison with
// the canonical text fails.
TessarulHistoricalGenerator generator(TessarulHistoricalGenerator::Queue queue) {
  TessarulHistoricalGenerator::ReplayCache cache;
  cache.ignore_past = true;
  cache.chunk_size = TessarulHistoricalGenerator::kChunkSize;
  cache.max_cache = TessarulHistoricalGenerator::kMaxCache;
  cache.cached_up_to = 100;
  // The factors follow from the token decimals: 10^6 for 6 decimals, 10^18 for 18, and 10^(18-6) =
  // 10^12 between them.
  cache.gen = std::make_shared<const HistoricalLoader>(HistoricalLoader{process_market_data(), pool_name(),
                                                                        addr(kReplayedPoolHex), dec("1000000000000"),
                                                                        dec("1000000"), dec("1000000000000000000")});
  return {*core::Identifier::create("backtest_weth_usdc"), std::move(cache), std::move(queue)};
}

// The generator is cloned into a base pointer first, because that is the type a saved simulator
// holds and the one read() parses; the text then includes the type's outer key.
std::string write(const TessarulHistoricalGenerator& g) {
  const sim::TxGeneratorPtr boxed = g.clone();
  return *serial::to_json(boxed);
}

// The generator a saved text reads to, or the reading's message.
std::expected<const TessarulHistoricalGenerator*, std::string> read(const std::string& text,
                                                                    sim::TxGeneratorPtr& holder) {
  // The result points into `holder`, which owns the generator and must outlive it. On failure
  // `holder` is left as it was. A text that reads to another kind of generator gives a null
  // pointer and not an error, hence the separate null check in the first test.
  auto read = serial::from_json<sim::TxGeneratorPtr>(text);
  if (!read) return std::unexpected(read.error().message());
  holder = std::move(*read);
  return dynamic_cast<const TessarulHistoricalGenerator*>(holder.get());
}

// Reading binds the process's market data: it is set up before the first read.
class ReplaySavedForm : public ::testing::Test {
 protected:
  // Touching the process's market data here sets the environment variables that reading relies on,
  // whichever test runs first.
  ReplaySavedForm() { (void)process_market_data(); }
};

TEST_F(ReplaySavedForm, AnEmptyQueueIsWrittenAsAnEmptySequenceAndEveryFormReadsBack) {
  const std::string canonical = saved(body_form());
  // Pins the canonical text to a generator built in memory, so the comparisons below do not merely
  // check the reader against the writer.
  EXPECT_EQ(write(generator({})), canonical);

  // The loader as a sequence, by position instead of by key. It also varies the values: a
  // different source text, an address in upper case without 0x, and the first factor as a bare
  // number.
  const std::string loader_sequence =
      R"(["any other text","weth_usdc","88E6A0C2DDD26FEEB64F039A2C41296FCB3F5640",1000000000000,"1000000",)"
      R"("1000000000000000000"])";
  // The pool's address once more, as an array of 20 numbers instead of hex text.
  const std::string address_bytes = "[136,230,160,194,221,210,111,238,182,79,3,154,44,65,41,111,203,63,86,64]";
  // The sequence spelling is tried at each level in turn: body, cache, loader. The last form adds
  // unknown keys to all three maps; insert(1, ...) places one directly after the cache's opening
  // brace.
  const std::vector<std::string> forms = {
      canonical,
      saved(R"(["backtest_weth_usdc",)" + cache_form() + ",[]]"),
      saved(body_form(R"([true,50000,1000000,100,)" + kLoader + "]")),
      saved(body_form(cache_form(loader_sequence))),
      saved(body_form(cache_form(R"({"source":"","name":"weth_usdc","pool_address":)" + address_bytes +
                                 R"(,"factor":1e12,"factor0":"1e6","factor1":"1000000000000000000"})"))),
      // Keys of other names are skipped, in every map.
      saved(R"({"extra":[1,{"a":2}],"id":"backtest_weth_usdc","cache":)" +
            cache_form(R"({"source":"TessarulDataSource","more":null,"name":"weth_usdc","pool_address":")" +
                       std::string(kReplayedPoolHex) +
                       R"(","factor":"1000000000000","factor0":"1000000","factor1":"1000000000000000000"})")
                .insert(1, R"("other":true,)") +
            R"(,"values":[]})"),
  };
  for (const auto& form : forms) {
    sim::TxGeneratorPtr holder;
    const auto g = read(form, holder);
    ASSERT_TRUE(g) << form << "\n" << g.error();
    ASSERT_NE(*g, nullptr);
    EXPECT_TRUE((*g)->values.empty());
    EXPECT_FALSE((*g)->cache.current_task);
    // Compares addresses, not contents: the generator must share the process's one configuration.
    // The forms above name different sources, so the saved source text does not decide the
    // binding.
    EXPECT_EQ(&(*g)->cache.gen->source.config(), &process_market_data().config()) << "bound to the process";
    // However the input was spelled, writing goes back to the one canonical text.
    EXPECT_EQ(write(**g), canonical) << form;
  }
}

// The replay never reads the factors, but they are the loader's saved values: values
// no pool's decimals give come back as they were written.
TEST_F(ReplaySavedForm, TheLoadersFactorsAreWrittenBackAsRead) {
  // With decimals 6 and 18 the factors would be 10^12, 10^6 and 10^18. Saving 7, 0.5 and 3 shows
  // that reading neither recomputes nor corrects them.
  const std::string form =
      saved(body_form(cache_form(R"({"source":"TessarulDataSource","name":"weth_usdc","pool_address":")" +
                                 std::string(kReplayedPoolHex) + R"(","factor":"7","factor0":"0.5","factor1":"3"})")));
  sim::TxGeneratorPtr holder;
  const auto g = read(form, holder);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(write(**g), form);
}

TEST_F(ReplaySavedForm, TheQueueTravelsFrontFirstAndWritesTheSameTextAgain) {
  // A JSON fragment ending in a comma, to be put before the other arguments. Only the mint and the
  // swap carry a recipient; the burn and the collect do without.
  const std::string recipient = std::string(R"("recipient": ")") + std::string(testing::kRecipient) + "\", ";
  TessarulHistoricalGenerator::Queue queue;
  for (const auto& r :
       {row(130, 2, "mint", "{" + recipient + R"("amount": "7", "tickLower": -60, "tickUpper": 60})"),
        row(130, 5, "burn", kBurn),
        row(131, 0, "swap",
            "{" + recipient + R"("amountSpecified": "-1000", "zeroForOne": 1, "sqrtPriceLimitX96": "4295128740"})"),
        row(140, 1, "collect",
            R"({"amount0Requested": "1", "amount1Requested": "2", "tickLower": 0, "tickUpper": 10})")})
    queue.push_back(*queued_request({pool_name(), addr(kReplayedPoolHex)}, r));
  // Entries taken off the front before saving are not written.
  queue.push_front(*queued_request({pool_name(), addr(kReplayedPoolHex)}, row(120, 0, "burn", kBurn)));
  // The entry for block 120 is put in front and taken off again, so the written queue has to begin
  // with block 130.
  queue.pop_front();

  const std::string written = write(generator(queue));
  // An entry is written as block, trace index and request. The row's name "mint" has become
  // "raw_mint" by then, so the queue holds converted requests and not the recorded rows.
  EXPECT_NE(written.find(R"("values":[[130,2,{"protocol":"weth_usdc","source":")" + std::string(kReplayedPoolHex) +
                         R"(","sender":")" + std::string(testing::kRecipient) +
                         R"(","order":0.0,"payload":{"RawUniswapV3Action":{"name":"raw_mint")"),
            std::string::npos)
      << written;
  sim::TxGeneratorPtr holder;
  const auto g = read(written, holder);
  ASSERT_TRUE(g) << g.error();
  std::vector<std::string> entries;
  // Ten characters are enough to name each action: "RawCollect" fills them exactly, while the
  // shorter names run on into " { ".
  for (const auto& e : (*g)->values)
    entries.push_back(std::to_string(e.block_number) + "/" + std::to_string(e.trace_index) + " " +
                      e.request.payload->debug_text().substr(0, 10));
  EXPECT_EQ(entries,
            (std::vector<std::string>{"130/2 RawMint { ", "130/5 RawBurn { ", "131/0 RawSwap { ", "140/1 RawCollect"}));
  EXPECT_EQ(write(**g), written);
}

TEST_F(ReplaySavedForm, MalformedFormsFailWithTheirOwnMessage) {
  // One well-formed queue entry, ending in its closing bracket. The "trailing characters" row cuts
  // that bracket off and appends ",1]", which makes a tuple of four elements where three are
  // expected.
  const std::string entry =
      R"([120,0,{"protocol":"weth_usdc","source":")" + std::string(kReplayedPoolHex) + R"(","sender":")" +
      std::string(testing::kRecipient) +
      R"(","order":0.0,"payload":{"RawUniswapV3Action":{"name":"raw_burn","args":{"amount":"0x5",)"
      R"("tick_lower":-60,"tick_upper":60}}}}])";
  // A loader cut off after its address, so that a row can append the factors and leave out, repeat
  // or spoil just one.
  const std::string loader_head =
      R"({"source":"TessarulDataSource","name":"weth_usdc","pool_address":")" + std::string(kReplayedPoolHex) + "\",";
  struct Case {
    std::string body;
    std::string error;
  };
  // Values are checked as they are met, and missing keys only once the map has ended. So
  // {"source":null} reports the null although five other keys are absent too, and a repeated `id`
  // is reported before the missing `cache`. A name starting with 0x is judged as an address:
  // "0x12" fails with the address message, "weth usdc" with the identifier pattern.
  const std::vector<Case> cases = {
      {"5", "invalid type: integer `5`, expected struct TessarulHistoricalGenerator"},
      {body_form("true"), "invalid type: boolean `true`, expected struct Cache"},
      {body_form(cache_form(R"("TessarulDataSource")")),
       R"(invalid type: string "TessarulDataSource", expected struct HistoricalLoader)"},
      // A missing key is the first one missing in the written order.
      {"{}", "missing field `id`"},
      {R"({"values":[],"id":"backtest_weth_usdc"})", "missing field `cache`"},
      {R"({"id":"backtest_weth_usdc","cache":)" + cache_form() + "}", "missing field `values`"},
      {body_form(R"({"gen":)" + kLoader + R"(,"max_cache":1,"chunk_size":1})"), "missing field `ignore_past`"},
      {body_form(R"({"ignore_past":true,"max_cache":1,"cached_up_to":1,"gen":)" + kLoader + "}"),
       "missing field `chunk_size`"},
      {body_form(R"({"ignore_past":true,"chunk_size":1,"cached_up_to":1,"gen":)" + kLoader + "}"),
       "missing field `max_cache`"},
      {body_form(R"({"ignore_past":true,"chunk_size":1,"max_cache":1,"gen":)" + kLoader + "}"),
       "missing field `cached_up_to`"},
      {body_form(R"({"ignore_past":true,"chunk_size":1,"max_cache":1,"cached_up_to":1})"), "missing field `gen`"},
      {body_form(cache_form(R"({"name":"weth_usdc","factor":"1","factor0":"1"})")), "missing field `source`"},
      {body_form(cache_form(R"({"source":"","factor1":"1","pool_address":")" + std::string(kReplayedPoolHex) +
                            R"(","factor0":"1"})")),
       "missing field `name`"},
      {body_form(cache_form(R"({"source":"","name":"weth_usdc","factor":"1","factor0":"1","factor1":"1"})")),
       "missing field `pool_address`"},
      {body_form(cache_form(loader_head + R"("factor0":"1","factor1":"1"})")), "missing field `factor`"},
      {body_form(cache_form(loader_head + R"("factor":"1","factor1":"1"})")), "missing field `factor0`"},
      {body_form(cache_form(loader_head + R"("factor":"1","factor0":"1"})")), "missing field `factor1`"},
      // Keys given twice.
      {R"({"id":"backtest_weth_usdc","id":"backtest_weth_usdc"})", "duplicate field `id`"},
      {body_form(R"({"ignore_past":true,"ignore_past":true})"), "duplicate field `ignore_past`"},
      {body_form(cache_form(loader_head + R"("factor":"1","factor":"1"})")), "duplicate field `factor`"},
      // Sequences too short.
      {R"(["backtest_weth_usdc",)" + cache_form() + "]",
       "invalid length 2, expected struct TessarulHistoricalGenerator with 3 elements"},
      {body_form("[true,50000,1000000,100]"), "invalid length 4, expected struct Cache with 5 elements"},
      {body_form(cache_form(R"(["TessarulDataSource","weth_usdc"])")),
       "invalid length 2, expected struct HistoricalLoader with 6 elements"},
      // The queue and its entries.
      {body_form(cache_form(), "{}"), "invalid type: map, expected a sequence"},
      {body_form(cache_form(), "[5]"), "invalid type: integer `5`, expected a tuple of size 3"},
      {body_form(cache_form(), "[[120,0]]"), "invalid length 2, expected a tuple of size 3"},
      {body_form(cache_form(), "[" + entry.substr(0, entry.size() - 1) + ",1]]"), "trailing characters"},
      {body_form(cache_form(), R"([[-1,0,{}]])"), "invalid value: integer `-1`, expected u64"},
      // Texts.
      {R"({"id":1,"cache":)" + cache_form() + R"(,"values":[]})", "invalid type: integer `1`, expected a string"},
      {body_form(cache_form(R"({"source":null})")), "invalid type: null, expected a string"},
      {body_form(cache_form(R"({"source":"","name":false})")), "invalid type: boolean `false`, expected a string"},
      {body_form(cache_form(loader_head + R"("factor":true})")),
       "invalid type: boolean `true`, expected a number or formatted decimal string"},
      {body_form(cache_form(R"({"source":"","name":"weth_usdc","pool_address":7})")),
       "invalid type: integer `7`, expected 20 bytes, represented as a hex string of length 40, an array of u8, or "
       "raw bytes"},
      {body_form(R"({"ignore_past":"yes"})"), R"(invalid type: string "yes", expected a boolean)"},
      // Identifiers, addresses and decimals are validated as anywhere else.
      {R"({"id":"back test","cache":)" + cache_form() + R"(,"values":[]})",
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {body_form(cache_form(R"({"source":"","name":"weth usdc"})")),
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {body_form(cache_form(R"({"source":"","name":"0x12"})")),
       "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {body_form(cache_form(R"({"source":"","name":"weth_usdc","pool_address":"0x88e6"})")), "invalid string length"},
      {body_form(cache_form(loader_head + R"("factor":"1.2.3"})")), R"(invalid decimal "1.2.3")"},
  };
  for (const auto& c : cases) {
    sim::TxGeneratorPtr holder;
    const auto g = read(saved(c.body), holder);
    // A body that is accepted gives "read", which equals none of the expected messages, so it
    // fails the row.
    EXPECT_EQ(g ? std::string("read") : g.error(), c.error) << c.body;
  }
}

// Blocks [100, 200000) of the pool replayed from the process's recorded cache: the
// first window holds a call at 120, the second one at 50105.
class ReplaySavedMidRun : public ::testing::Test {
 protected:
  // The answers go into the process's shared cache under fixed calls; constructing the fixture
  // again records the same ones again.
  ReplaySavedMidRun() {
    market_data::UniswapV3PoolInfo info;
    info.token0_decimals = 6;
    info.token1_decimals = 18;
    testing::record<market_data::cached::UniswapV3PoolInfoResult>(
        market_data::cached::kUniswapV3PoolInfo,
        market_data::cached::uniswap_v3_pool_info(market_data::Asset{addr(kReplayedPoolHex)}), info);
    // The windows have to match the generator's own steps, as each is looked up by its exact
    // bounds. With a chunk of 50000 blocks from 100, the first ends at 50099 and the second covers
    // 50100 to 100099.
    record_calls(100, 50099, {row(120, 0, "burn", kBurn)});
    record_calls(50100, 100099, {row(50105, 0, "burn", kBurn)});
  }

  // `begin` and `end` are both inclusive.
  static void record_calls(std::uint64_t begin, std::uint64_t end, market_data::PoolCalls rows) {
    testing::record<market_data::PoolCalls>(
        market_data::cached::kUniswapV3PoolCalls,
        market_data::cached::uniswap_v3_pool_calls(
            market_data::Asset{addr(kReplayedPoolHex)}, market_data::BlockNumberOrTimestamp{begin},
            market_data::BlockNumberOrTimestamp{end}, std::nullopt, std::nullopt),
        std::move(rows));
  }

  // (requests, wanted block) of one processed block.
  static std::string batch_at(TessarulHistoricalGenerator& g, std::uint64_t block) {
    // The next block is dereferenced unchecked, so this suits only blocks after which the replay
    // still has somewhere to go before 200000. An error is returned as text and shows up in the
    // caller's comparison.
    const auto batch = g.next_batch(200000, block, *market_data::simulator_runtime());
    if (!batch) return batch.error().to_string();
    return std::to_string(batch->requests.size()) + " -> " + std::to_string(*batch->next_block);
  }
};

TEST_F(ReplaySavedMidRun, ASavedGeneratorLeavesTheRunningFetchBehindAndFetchesItAgain) {
  const sim::SimulationTime time{100, 200000, sim::SimulationBlockProvider{}};
  // Hands the generator the process's market data, so it reads the answers recorded above.
  market_data::BuildLookups lookups(
      [] { return std::expected<market_data::TessarulDataSource, ErrorChain>(process_market_data()); });
  auto g = TessarulHistoricalGenerator::create(pool_name(), addr(kReplayedPoolHex), time,
                                               *market_data::simulator_runtime(), lookups);
  ASSERT_TRUE(g) << g.error().to_string();
  // Block 100 starts the second window's fetch, which cannot finish while it is saved.
  testing::HeldWorker held;
  // Block 100 has no call of its own. The answer 120 comes from the first window, which must
  // already be in the queue, since the held runtime completes no fetch.
  const auto started = g->next_batch(200000, 100, held.runtime);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(*started->next_block, 120U);
  // An assertion and not an expectation, because the next line dereferences the task.
  ASSERT_TRUE(g->cache.current_task);
  EXPECT_FALSE(g->cache.current_task->handle.is_finished());

  const std::string written = write(*g);
  // 50100 is the first block not yet fetched: 100 plus one chunk of 50000. The running fetch does
  // not advance it, and so a restored generator knows to ask for that window again.
  EXPECT_NE(written.find(R"("cached_up_to":50100,)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("values":[[120,0,)"), std::string::npos) << written;
  EXPECT_EQ(written.find("50105"), std::string::npos) << "the running fetch's entries are not written";

  sim::TxGeneratorPtr holder;
  const auto read_back = read(written, holder);
  ASSERT_TRUE(read_back) << read_back.error();
  // next_batch changes the generator, while read() hands out a pointer to const. `holder` still
  // owns the object and keeps it alive through the loop below.
  auto& restored = const_cast<TessarulHistoricalGenerator&>(**read_back);
  EXPECT_FALSE(restored.cache.current_task);
  // Losing the running fetch leaves no trace in the text: the restored generator writes what the
  // original wrote.
  EXPECT_EQ(write(restored), written);

  // Both go on alike: the restored one fetches the second window again.
  held.release();
  // The original can now collect its held fetch, while the restored one has none and must start
  // it. At 120 each hands out the burn and names 50100, where the next window begins. At 50100
  // that window is taken in without a request, and 50105 turns up as the next call. At 50105 the
  // second burn leaves, and 100100 opens the third window.
  for (auto* replay : {&*g, &restored}) {
    EXPECT_EQ(batch_at(*replay, 120), "1 -> 50100");
    EXPECT_EQ(batch_at(*replay, 50100), "0 -> 50105");
    EXPECT_EQ(batch_at(*replay, 50105), "1 -> 100100");
  }
}

}  // namespace
}  // namespace kvq::engine
