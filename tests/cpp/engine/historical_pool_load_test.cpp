// A real pool's state rebuilt from recorded market data: the ticks and active
// liquidity from its positions, the order of the queries, and the failures that end
// the load before later queries are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/recorded_backtest.hpp"
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/builder/build_step_context.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/engine/replay/historical_pool_load.hpp"
#include "kvq/engine/replay/historical_pool_state.hpp"
#include "kvq/market_data/cache/cache_result.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::engine {
namespace {

using market_data::Asset;
using market_data::BlockNumberOrTimestamp;
using market_data::UniswapV3PoolTokenidsRowData;
using market_data::testing::addr;
using market_data::testing::at;
using market_data::testing::dec;

// The expected "Pool not found" text below is built from this spelling, so changing its letter
// case changes that comparison. The JSON entry in `build_simulation` writes the same address out
// again, and the two have to name one pool, or the factory asks for a pool that was never
// recorded.
constexpr std::string_view kPoolHex = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

using testing::position;

// (tick, gross, net) of each record.
std::vector<std::string> shown(const std::vector<uniswap_v3::HistoricalTick>& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks) {
    // The sign is split off and the magnitude printed unsigned, so a net of -100 becomes "-"
    // followed by "100".
    const bool negative = t.liquidity_net < 0;
    const auto net =
        negative ? static_cast<wideint::u128>(-t.liquidity_net) : static_cast<wideint::u128>(t.liquidity_net);
    out.push_back(std::to_string(t.tick) + " " + wideint::to_string(t.liquidity_gross) + " " + (negative ? "-" : "") +
                  wideint::to_string(net));
  }
  return out;
}

// A position adds its liquidity to the gross of both its ends, to the net of its lower tick, and
// takes it from the net of its upper one. The position of 100 on -60 to 60 thus gives "-60 100
// 100" and "60 100 -100". The records come out in ascending tick order.
TEST(HistoricalPoolState, TicksAndActiveLiquidityFromPositions) {
  // Liquidity 100 and 50 scaled down by 10^12 (token decimals 6 and 18).
  const std::vector<UniswapV3PoolTokenidsRowData> two = {position(-60, 60, "0.0000000001"),
                                                         position(0, 120, "0.00000000005")};
  const auto ticks = ticks_from_positions(two, 12);
  ASSERT_TRUE(ticks);
  EXPECT_EQ(shown(*ticks), (std::vector<std::string>{"-60 100 100", "0 50 50", "60 100 -100", "120 50 -50"}));
  // A range holds its lower tick but not its upper one. At 10 both ranges are active, 100 + 50 =
  // 150; at 60 the first has ended, leaving 50; at 0 the second has just begun, so 150 again; at
  // 120 nothing is left.
  EXPECT_EQ(wideint::to_string(*active_liquidity_at_tick(10, two, 12)), "150");
  EXPECT_EQ(wideint::to_string(*active_liquidity_at_tick(60, two, 12)), "50");
  EXPECT_EQ(wideint::to_string(*active_liquidity_at_tick(0, two, 12)), "150");
  EXPECT_EQ(wideint::to_string(*active_liquidity_at_tick(120, two, 12)), "0");

  // Positions that share ends are summed into one record: 3 + 4 = 7. The position from 20 to 20
  // touches its one tick twice, so the gross is 5 + 5 = 10 and the net 5 - 5 = 0, and the record
  // is kept despite the zero net. As a range it is empty, so it adds nothing to the active
  // liquidity at 20.
  const std::vector<UniswapV3PoolTokenidsRowData> same = {position(-10, 10, "3"), position(-10, 10, "4"),
                                                          position(20, 20, "5")};
  EXPECT_EQ(shown(*ticks_from_positions(same, 0)), (std::vector<std::string>{"-10 7 7", "10 7 -7", "20 10 0"}));
  EXPECT_EQ(wideint::to_string(*active_liquidity_at_tick(20, same, 0)), "0");
  // No positions is a valid input: no ticks and zero liquidity, not an error.
  EXPECT_TRUE(ticks_from_positions({}, 12)->empty());
  EXPECT_EQ(wideint::to_string(*active_liquidity_at_tick(0, {}, 12)), "0");
}

TEST(HistoricalPoolState, PositionLiquidityIsExactAndChecked) {
  // The liquidity is `amount` times ten to the power `exponent`, with the fraction cut off.
  struct Case {
    std::string amount;
    std::uint32_t exponent;
    std::string expected;  // the liquidity, or the error's text
  };
  // Range and sign are judged after scaling and truncation. With exponent 2, "-0.001" becomes -0.1
  // and then 0, which is accepted, while "-1" stays negative and fails. The largest accepted value
  // is 2^128 - 1. The amount with exponent 3 would fit by itself, but times 1000 it is ten times
  // 2^128 and is refused.
  const std::vector<Case> cases = {
      {"1.9", 0, "1"},
      {"0.0000000000019", 12, "1"},
      {"123.456", 12, "123456000000000"},
      {"7e+3", 2, "700000"},
      {"0.001", 2, "0"},
      {"-0.001", 2, "0"},
      {"340282366920938463463374607431768211455", 0, "340282366920938463463374607431768211455"},
      {"340282366920938463463374607431768211456", 0,
       "Generic error: Uint conversion error: value does not fit in 128 bits"},
      {"3402823669209384634633746074317682114.56", 3,
       "Generic error: Uint conversion error: value does not fit in 128 bits"},
      {"-1", 0, "Generic error: Uint conversion error: the value is negative"},
  };
  for (const auto& c : cases) {
    const auto liquidity = position_liquidity(dec(c.amount), c.exponent);
    // Value and error are reduced to one string, so a case that succeeds where it should fail, or
    // the reverse, shows up as a plain mismatch.
    EXPECT_EQ(liquidity ? wideint::to_string(*liquidity) : liquidity.error().to_string(), c.expected) << c.amount;
  }
  // The exponent is half the sum of the two tokens' decimals: (6 + 18) / 2 = 12 and (8 + 18) / 2 =
  // 13. The last case guards the addition: 255 + 255 = 510 does not fit in eight bits, yet the
  // result has to be 255.
  EXPECT_EQ(liquidity_factor_exponent(6, 18), 12U);
  EXPECT_EQ(liquidity_factor_exponent(8, 18), 13U);
  EXPECT_EQ(liquidity_factor_exponent(18, 18), 18U);
  EXPECT_EQ(liquidity_factor_exponent(255, 255), 255U);
}

TEST(HistoricalPoolState, SumsThatDoNotFitAreErrors) {
  // The amount itself fits in an unsigned 128-bit gross. A signed 128-bit net ends at 2^127 - 1,
  // so the failure comes from the net.
  const std::string half = "170141183460469231731687303715884105728";  // 2^127: no signed net
  const auto net = ticks_from_positions(std::vector{position(0, 10, half)}, 0);
  ASSERT_FALSE(net);
  EXPECT_EQ(net.error().to_string(), "Generic error: Uint conversion error: value does not fit in 128 bits");
  // Each of the two liquidities fits alone; their sum, 2^128, does not. Tick 5 lies inside both
  // ranges, so both are added.
  const std::string max = "340282366920938463463374607431768211455";
  const auto active = active_liquidity_at_tick(5, std::vector{position(0, 10, max), position(0, 10, "1")}, 0);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().to_string(), "Generic error: Uint conversion error: value does not fit in 128 bits");
}

// The load over a cache recorded by this test, read with the servers out of reach.
class HistoricalPoolLoad : public ::testing::Test {
 protected:
  // The logs and the cache get directories of their own. `client` and `record` both start from
  // these settings, so what one writes the other finds.
  HistoricalPoolLoad() {
    settings_.cache_dir = cache_.path();
    settings_.log_file = dir_ / "calls.log";
    settings_.correlation_id = "t";
  }

  // Stores `value` as the answer to the query `name` with `args`, through the same `cache_result`
  // call that serves cached queries, with a callback standing in for the server. The ASSERT macros
  // return from this helper alone; the test that called it goes on, with the failure recorded.
  template <class T>
  void record(std::string_view name, const market_data::cached::Args& args, T value) {
    // A copy, so that neither Write mode nor the separate log reaches the fixture's settings.
    // `calls` reads the fixture's log and would otherwise count the recordings among the load's
    // queries.
    auto settings = settings_;
    settings.cache_action = market_data::CacheAction::Write;
    settings.log_file = dir_ / "record.log";
    ASSERT_TRUE(args);
    ASSERT_TRUE(
        market_data::cache_result<T>(settings, name, *args, [&] { return std::expected<T, ErrorChain>(value); }));
  }

  // An empty `info` is recorded as an answer, "there is no such pool", which differs from having
  // no entry in the cache.
  void record_pool(std::optional<market_data::UniswapV3PoolInfo> info) {
    record<market_data::cached::UniswapV3PoolInfoResult>(market_data::cached::kUniswapV3PoolInfo,
                                                         market_data::cached::uniswap_v3_pool_info(asset_), info);
  }
  // The interval starts and ends at the same block, so at most one row is expected; an empty
  // vector records that the block is unknown.
  void record_block(std::vector<market_data::BlockInfo> rows) {
    record<market_data::cached::BlocksFromIntervalResult>(
        market_data::cached::kBlocksFromInterval,
        market_data::cached::blocks_from_interval(market_data::Blockchain::Ethereum, BlockNumberOrTimestamp{block_},
                                                  BlockNumberOrTimestamp{block_}, std::nullopt, std::nullopt),
        std::move(rows));
  }
  void record_slot0(std::optional<market_data::UniswapV3PoolSlot0Data> row) {
    record<market_data::cached::UniswapV3PoolSlot0DataResult>(
        market_data::cached::kUniswapV3PoolSlot0Data,
        market_data::cached::uniswap_v3_pool_slot0_data(asset_, BlockNumberOrTimestamp{block_}), std::move(row));
  }
  // The key holds the block's time, while slot0's holds its number. The load therefore has to
  // learn the time from the block query before it can ask for positions.
  void record_positions(std::vector<UniswapV3PoolTokenidsRowData> rows) {
    record<market_data::cached::UniswapV3PoolLiquidityPositionsResult>(
        market_data::cached::kUniswapV3PoolLiquidityPositions,
        market_data::cached::uniswap_v3_pool_liquidity_positions(asset_, BlockNumberOrTimestamp{block_time_}),
        std::move(rows));
  }

  // The recorded cache in Read mode; a call that went live would find nothing listening.
  market_data::TessarulDataSource client() {
    // This changes the fixture's own settings, which does not hinder later recordings, since
    // `record` sets Write on its copy. A test that wants another log file has to set it before the
    // client is made.
    settings_.cache_action = market_data::CacheAction::Read;
    return market_data::TessarulDataSource(
        std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
            settings_, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}}));
  }

  // The client is made once, when the provider is, and each call of the provider hands out a copy
  // of it.
  market_data::DataSourceProvider provider() {
    return [source = client()] { return std::expected<market_data::TessarulDataSource, ErrorChain>(source); };
  }

  // Each load gets new lookups, so an answer kept by an earlier load's lookups cannot hide a
  // change in what is recorded.
  std::expected<uniswap_v3::HistoricalPoolData, sim::SimulatorError> load() {
    market_data::BuildLookups lookups(this->provider());
    return load_historical_pool_data(lookups, *market_data::simulator_runtime(), block_, asset_.address);
  }

  // Liquidity 100 on [-60, 60) and 50 on [0, 120); slot0 at `tick` with the price of
  // tick 0, where the pool sits at 0 or, after a swap down stopped there, at -1.
  void record_two_positions(std::int32_t tick) {
    // The price is 2^96, a square root price of exactly 1, which belongs to tick 0. The row is
    // dated block 97 although it is recorded as the answer for block 99: the state may come from
    // an earlier block than the one asked for.
    record_pool(testing::usdc_weth_pool_info());
    record_block({{block_, block_time_}});
    record_slot0(market_data::UniswapV3PoolSlot0Data{
        at("2023-01-01T00:00:00Z"), 97, tick, *market_data::BigUint::parse_decimal("79228162514264337593543950336")});
    record_positions({position(-60, 60, "0.0000000001"), position(0, 120, "0.00000000005")});
  }

  // The native factory's pools of a simulation starting at block 100 with the pool
  // as its one historical pool.
  std::expected<config::FactoryOutput, ErrorChain> build_simulation() {
    BuilderSharedState state{
        .runtime = *market_data::simulator_runtime(),
        .spot_oracle_builder =
            spot::SpotOracleBuilder{{}, {}, *core::TokenSymbol::create("USDC"), spot::ExecutionMode::Simulation},
        .tessarul_client = client()};
    // With `block_` at 99 this runs from 100 to 149, the same numbers the JSON below spells out.
    // Change `block_` and both have to move together.
    const sim::SimulationTime time{block_ + 1, block_ + 50, sim::SimulationBlockProvider{}};
    market_data::BuildLookups lookups(provider());
    DocumentWarnings warnings;
    BuildStepContext context(time, state, lookups, warnings);
    const auto common = *serial::from_json<serial::Value>(
        R"({"block_number_start": 100, "block_number_end": 149, "numeraire": "USDC"})");
    const auto entry = *serial::from_json<serial::Value>(R"({"initial_state": {"historical_state": {"pools": [
      {"pool_name": "real", "address": "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}]}}})");
    return config::check_config(UniswapV3Factory(), context, common, false, entry);
  }

  // The calls the load made, by name, in the order logged.
  std::vector<std::string> calls() const {
    // Takes the name between "CALL " and the opening parenthesis, and skips lines without one. It
    // reads whichever log the settings name now, so it has to run before a test switches to
    // another file.
    std::vector<std::string> out;
    std::istringstream in(market_data::testing::read_file(*settings_.log_file));
    const std::regex call(R"(CALL (\w+)\()");
    for (std::string line; std::getline(in, line);)
      if (std::smatch m; std::regex_search(line, m, call)) out.push_back(m[1]);
    return out;
  }

  market_data::testing::ScratchDir dir_;
  market_data::testing::ScratchDir cache_;
  market_data::CacheLoggerSettings settings_;
  const Asset asset_{addr(kPoolHex)};
  // One block before the simulation's start at 100, because the pool's starting state is the one
  // left at the end of the previous block.
  const std::uint64_t block_ = 99;
  const sim::UtcTime block_time_ = at("2023-01-01T00:00:11Z");
};

TEST_F(HistoricalPoolLoad, RebuildsThePoolAtTheBlock) {
  record_two_positions(0);
  const auto data = load();
  ASSERT_TRUE(data) << data.error().to_string();
  EXPECT_EQ(data->token0_symbol, "USDC");
  EXPECT_EQ(data->token1_symbol, "WETH");
  EXPECT_EQ(data->token_decimals.first, 6);
  EXPECT_EQ(data->token_decimals.second, 18);
  EXPECT_EQ(data->fee_tier.to_string(), "0.05");
  EXPECT_EQ(data->tick_spacing, 10);
  // The limbs run from least to most significant: 2^32 in the second one is 2^32 * 2^64 = 2^96,
  // the recorded price.
  EXPECT_EQ(data->sqrt_price_x96, wideint::U256::from_limbs(0, std::uint64_t{1} << 32, 0, 0));
  EXPECT_EQ(data->tick, 0);
  EXPECT_EQ(wideint::to_string(data->liquidity), "150");
  EXPECT_EQ(shown(data->ticks), (std::vector<std::string>{"-60 100 100", "0 50 50", "60 100 -100", "120 50 -50"}));
  // The block and the slot0 run together: either may be logged first.
  auto made = calls();
  // The size has to be certain before the sort below steps three places into the vector. The sort
  // covers just the second and third entries, so the pool info must still come first and the
  // positions last.
  ASSERT_EQ(made.size(), 4U);
  std::sort(made.begin() + 1, made.begin() + 3);
  EXPECT_EQ(made, (std::vector<std::string>{"uniswap_v3_pool_info", "blocks_from_interval",
                                            "uniswap_v3_pool_slot0_data", "uniswap_v3_pool_liquidity_positions"}));
}

// The native factory reads the simulation's client: a historical pool starting at
// block 100 is the real pool at the end of block 99.
TEST_F(HistoricalPoolLoad, TheFactoryBuildsTheRealPoolThroughTheSimulationsClient) {
  record_two_positions(0);
  auto built = build_simulation();
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_EQ(built->protocols.size(), 1U);
  const auto* pool = built->protocols[0]->as<uniswap_v3::UniswapV3>();
  ASSERT_NE(pool, nullptr);
  const uniswap_v3::PoolParams& p = pool->params();
  EXPECT_EQ(p.id.as_str(), "real");
  // The fee counts millionths: the 0.05 percent that the load reports is 500 of them.
  EXPECT_EQ(p.fee, 500U);
  EXPECT_EQ(p.token_decimals, (uniswap_v3::Pair<std::uint8_t>{6, 18}));
  EXPECT_EQ(wideint::to_string(p.initial_state.liquidity), "150");
  EXPECT_EQ(p.initial_state.slot0.tick, wideint::I24(0));
  std::vector<std::string> ticks;
  for (const auto& [index, tick] : p.initial_state.ticks.map)
    ticks.push_back(std::to_string(index) + " " + wideint::to_string(tick.liquidity_gross));
  EXPECT_EQ(ticks, (std::vector<std::string>{"-60 100", "0 50", "60 100", "120 50"}));
}

// Below the boundary its price sits on, the pool holds only the range under it.
TEST_F(HistoricalPoolLoad, ThePoolStartsAtSlot0sTickNotAtThePricesTick) {
  // Tick -1 lies in the range from -60 to 60 but not in the one starting at 0, so the liquidity is
  // 100. A tick worked out from the price would be 0 and would give 150.
  record_two_positions(-1);
  const auto data = load();
  ASSERT_TRUE(data) << data.error().to_string();
  EXPECT_EQ(data->tick, -1);
  EXPECT_EQ(wideint::to_string(data->liquidity), "100");
  auto built = build_simulation();
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_EQ(built->protocols.size(), 1U);
  const uniswap_v3::UniswapV3State& s = built->protocols[0]->as<uniswap_v3::UniswapV3>()->params().initial_state;
  EXPECT_EQ(s.slot0.tick, wideint::I24(-1));
  // The metrics collector has to start from the same tick as slot0, not from the price's tick 0.
  EXPECT_EQ(s.metrics_collector.last_tick, wideint::I24(-1));
  EXPECT_EQ(wideint::to_string(s.liquidity), "100");
}

TEST_F(HistoricalPoolLoad, FailuresEndTheLoadBeforeLaterQueries) {
  // A usable row, so the cases that include it fail for another reason. No positions are recorded
  // in this test, as no case should get far enough to ask for them.
  const auto slot0 = market_data::UniswapV3PoolSlot0Data{at("2023-01-01T00:00:00Z"), 97, 10,
                                                         *market_data::BigUint::parse_decimal("1")};
  struct Case {
    std::optional<market_data::UniswapV3PoolInfo> info;
    std::vector<market_data::BlockInfo> blocks;
    std::optional<market_data::UniswapV3PoolSlot0Data> slot0;
    std::string error;
  };
  // Each case takes away one answer, in the order the load needs them: the pool, then the block,
  // then slot0.
  const std::vector<Case> cases = {
      {std::nullopt,
       {{block_, block_time_}},
       slot0,
       "Pool not found: Asset { address: " + std::string(kPoolHex) + " }"},
      {testing::usdc_weth_pool_info(), {}, slot0, "Tessarul error: No block for this BlockNumber"},
      {testing::usdc_weth_pool_info(),
       {{block_, block_time_}},
       std::nullopt,
       "Tessarul error: No slot0 data found for block_number 99"},
  };
  // All rounds record under the same keys, so each recording has to replace the previous one;
  // otherwise the second case would still find the missing pool of the first.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A log of its own: a query an earlier load abandoned may still log its call.
    settings_.log_file = dir_ / ("calls_" + std::to_string(i) + ".log");
    record_pool(c.info);
    record_block(c.blocks);
    record_slot0(c.slot0);
    const auto data = load();
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().to_string(), c.error);
    // A missing block abandons the slot0 query, which may still be under way.
    const auto made = calls();
    // Calling `front` on an empty vector is undefined, so an empty log has to end the test here.
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), "uniswap_v3_pool_info") << c.error;
    // Without a pool neither of the two concurrent queries may have started, so the count is
    // exact. The other cases leave it open, since an abandoned query may or may not have been
    // logged yet.
    if (!c.info) {
      EXPECT_EQ(made.size(), 1U);
    }
    EXPECT_EQ(std::ranges::count(made, "uniswap_v3_pool_liquidity_positions"), 0) << c.error;
  }
}

}  // namespace
}  // namespace kvq::engine
