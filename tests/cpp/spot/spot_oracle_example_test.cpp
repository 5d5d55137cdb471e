// An oracle with Brownian-motion sources builds from the example simulation's
// recorded market data with no data service to reach: the pair's pool information
// is served from examples/market_data_cache in Read mode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kvq/serial/io.hpp"
#include "kvq/spot/spot_oracle_builder.hpp"
#include "kvq/spot/spot_sources.hpp"
#include "market_data/scratch_dir.hpp"
#include "spot/oracle_sources.hpp"

namespace kvq::spot {
namespace {

std::string examples_dir() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return std::string(fixtures ? fixtures : "tests/fixtures") + "/../../examples";
}

// The recorded cache read through a service where nothing listens; the call log in `dir`.
market_data::TessarulConfigHandle recorded_market_data(const market_data::testing::ScratchDir& dir) {
  market_data::CacheLoggerSettings settings;
  settings.cache_dir = examples_dir() + "/market_data_cache";
  settings.cache_action = market_data::CacheAction::Read;
  settings.log_file = dir / "calls.log";
  return std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
      settings, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}});
}

TEST(SpotOracleExample, BrownianSourcesBuildFromTheRecordedCache) {
  market_data::testing::ScratchDir dir;
  const auto config = recorded_market_data(dir);
  int asked = 0;
  const SpotServicesProvider services = [&]() -> std::expected<SpotServices, sim::SimulatorError> {
    ++asked;
    return SpotServices{test::runtime(), market_data::TessarulDataSource(config)};
  };

  const auto section = serial::from_json<SpotList>(R"({"spot_list":[
      {"name":"WETH/USDC","gbm":{"s0":1800,"mu":0.1,"vol":0.5}},
      {"name":"DAI/USDC","custom":{"timestamps":[1680911891],"path":[1.001]}},
      {"name":"WETH/USDC","GBM":{"s0":1700,"mu":0.1,"vol":0.5}}]})");
  ASSERT_TRUE(section) << section.error().text();
  const sim::SimulationTime time{17'000'000, 17'000'049, {}};

  auto sources = build_sources(std::span(section->spot_list).first(2), time, services);
  ASSERT_TRUE(sources) << sources.error().debug();
  EXPECT_EQ(asked, 1);
  const auto& gbm = std::get<StochasticSpotOracle>((*sources)[0].source);
  const auto& info = std::get<market_data::HistoricalPoolInfo>(gbm.info.info);
  EXPECT_EQ(serial::to_json(info).value(),
            R"({"tokens":"USDC/WETH","token_addresses":["0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",)"
            R"("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"],"token_decimals":[0,0],)"
            R"("pool_address":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","fee_tier":"0.0500000000000",)"
            R"("tvl":212345678.5,"calibration_param":"MaxTvl","reversed":true})");
  // The process starts at the block before the first one.
  EXPECT_EQ(gbm.process.current_timestamp(), unix_seconds_at(time, 16'999'999));

  auto oracle =
      SpotOracleBuilder{{test::sym("WETH")}, std::move(*sources), test::sym("USDC"), ExecutionMode::Simulation}.build();
  ASSERT_TRUE(oracle) << oracle.error().to_string();
  // The source prices the pair it was configured for, though the pool lists USDC first.
  EXPECT_EQ(oracle->get_spot(test::sym("WETH"), test::sym("USDC"), time, 17'000'000).value(), 1800.0);
  EXPECT_EQ(oracle->get_spot(test::sym("WETH"), test::sym("DAI"), time, 17'000'000).value(), 1800.0 * (1 / 1.001));
  ASSERT_TRUE(oracle->refresh(time, 17'000'000));
  EXPECT_NE(oracle->get_spot(test::sym("WETH"), test::sym("USDC"), time, 17'000'000).value(), 1800.0);

  // A second source for the pair is refused by the builder.
  auto twice = build_sources(section->spot_list, time, services);
  ASSERT_TRUE(twice);
  auto refused = SpotOracleBuilder{{}, std::move(*twice), test::sym("USDC"), ExecutionMode::Simulation}.build();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Duplicate processes: [TokenSymbolPair { base: TokenSymbol(\"WETH\"), quote: TokenSymbol(\"USDC\") }, "
            "TokenSymbolPair { base: TokenSymbol(\"USDC\"), quote: TokenSymbol(\"WETH\") }]");
}

// A historical WETH/USDC source under `time` over the recorded cache, the call log in `dir`.
sim::Result<std::vector<SpotProcess>> recorded_historical_source(const market_data::testing::ScratchDir& dir,
                                                                 const sim::SimulationTime& time) {
  const auto config = recorded_market_data(dir);
  const SpotServicesProvider services = [&]() -> std::expected<SpotServices, sim::SimulatorError> {
    return SpotServices{test::runtime(), market_data::TessarulDataSource(config)};
  };
  const auto section = serial::from_json<SpotList>(R"({"spot_list":[{"name":"WETH/USDC","historical":{}}]})");
  if (!section) return std::unexpected(sim::ErrorReport::msg(section.error().text()));
  return build_sources(section->spot_list, time, services);
}

// A historical source builds from the recorded rates of the pair's pool and advances
// across both recorded windows, its pool's prices read back with the pair's orientation.
TEST(SpotOracleExample, HistoricalSourceRunsOnTheRecordedRates) {
  market_data::testing::ScratchDir dir;
  // A clock of the chain's blocks: its rows are fetched and read by block number.
  const sim::SimulationTime time = test::real_blocks_from(17'000'000);
  auto sources = recorded_historical_source(dir, time);
  ASSERT_TRUE(sources) << sources.error().debug();
  auto& historical = std::get<HistoricalSpotOracle>((*sources)[0].source);
  EXPECT_EQ(historical.rates.size(), 3u);
  EXPECT_EQ(historical.value_at(time, 17'000'000).value(), 0.0005);
  EXPECT_EQ(historical.value_at(time, 17'000'005).value(), 0.0005580393833948509);
  // The second window: its only row is the price in force, already held.
  for (std::uint64_t block = 17'000'000; block <= 17'099'999; block += 1) ASSERT_TRUE(historical.extend(time, block));
  EXPECT_EQ(historical.cache.cached_up_to, 17'199'999u);
  EXPECT_EQ(historical.rates.size(), 3u);
  EXPECT_EQ(historical.value_at(time, 17'150'000).value(), 1e-12);
  const std::string log = market_data::testing::read_file(dir / "calls.log");
  EXPECT_NE(log.find("begin = BlockNumber(17099999), end = Some(BlockNumber(17199998))"), std::string::npos) << log;
}

// Under the simulated clock the rates are asked for by time: simulated block
// 20,256,169 falls at 2023-04-13T00:00:01Z, so the first window runs from the block
// before it to the last second before the 100,000th block after that. Nothing was
// recorded for it.
TEST(SpotOracleExample, UnderTheSimulatedClockTheRatesAreAskedForByTime) {
  market_data::testing::ScratchDir dir;
  const sim::SimulationTime time{20'256'169, std::nullopt, sim::SimulationBlockProvider{}};
  ASSERT_FALSE(recorded_historical_source(dir, time));
  const std::string log = market_data::testing::read_file(dir / "calls.log");
  EXPECT_NE(log.find("uniswap_v3_pool_exchange_rate(contract = Asset { address: "
                     "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }, begin = Timestamp(2023-04-12T23:59:49Z), "
                     "end = Some(Timestamp(2023-04-26T21:19:48Z))"),
            std::string::npos)
      << log;
}

TEST(SpotOracleExample, EntriesFailInOrderAndCustomEntriesNeedNoMarketData) {
  const SpotServicesProvider unavailable = []() -> std::expected<SpotServices, sim::SimulatorError> {
    return std::unexpected(sim::SimulatorError::generic("no configuration"));
  };
  const sim::SimulationTime time{};
  struct Case {
    const char* section;
    const char* error;  // empty when it builds
  };
  const Case cases[] = {
      {R"({"spot_list":[{"name":"A/B","custom":{"timestamps":[2,1],"path":[1,2]}}]})", ""},
      {R"({"spot_list":[{"name":"A/B","custom":{"timestamps":[1,2,3],"path":[1,2]}}]})",
       "Spot error: Timestamps length (3) and path length (2) do not match"},
      {R"({"spot_list":[{"name":"A/B","gbm":{"s0":1,"mu":-0.1,"vol":1}},{"name":"C/D","custom":{"timestamps":[1],"path":[1,2]}}]})",
       "InitializationError: negative values"},
      {R"({"spot_list":[{"name":"A/B","ou":{"s0":1,"mean":-0.1,"vol":1}}]})", "Generic error: no configuration"},
      {R"({"spot_list":[{"name":"A/B","historical":{}}]})", "Generic error: no configuration"},
  };
  for (const auto& c : cases) {
    const auto section = serial::from_json<SpotList>(c.section);
    ASSERT_TRUE(section) << section.error().text();
    const auto built = build_sources(section->spot_list, time, unavailable);
    EXPECT_EQ(built ? std::string() : built.error().to_string(), c.error) << c.section;
  }
  const auto section = serial::from_json<SpotList>(
      R"({"spot_list":[{"name":"A/B","custom":{"timestamps":[20,10,20],"path":[1,2,3]}}]})");
  const auto built = build_sources(section->spot_list, time, unavailable);
  ASSERT_TRUE(built);
  EXPECT_EQ(std::get<CustomSpotOracle>((*built)[0].source).spots_data,
            (std::vector<std::pair<std::int64_t, double>>{{10, 2.0}, {20, 1.0}, {20, 3.0}}));
}

}  // namespace
}  // namespace kvq::spot
