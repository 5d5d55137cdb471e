// The built-in "uniswap_v3" factory inside a simulator's build: the example's custom
// pool from the recorded market data (token decimals) and a private spot oracle (the
// starting price), and what stops a build before any pool is made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/shared_state_fixture.hpp"
#include "kvq/engine/builder/build_step_context.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::engine {
namespace {

// The path climbs two levels from the fixtures directory: "tests/fixtures/../../examples" is
// "examples" at the root. Without KVQ_FIXTURES the path is relative, so the test must then run
// from the root of the source tree.
std::string examples_dir() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return std::string(fixtures ? fixtures : "tests/fixtures") + "/../../examples";
}

using testing::symbol;

// The parse result is dereferenced unchecked, so callers must pass well-formed JSON.
serial::Value json(std::string_view text) { return *serial::from_json<serial::Value>(text); }

// The block range repeats that of time_ in the fixture; change both together.
constexpr std::string_view kCommon = R"({"block_number_start": 17000000, "block_number_end": 17000049,
                                         "numeraire": "USDC"})";
constexpr std::string_view kCustomEntry = R"({"initial_state": {"custom_state": {"pools": [
    {"pool_name": "weth_usdc", "symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": 0.003,
     "initial_balance": {"amount": 1000, "unit": "token0"}}]}}})";

// The recorded example cache in Read mode; a call that went live would find nothing
// listening.
class UniswapV3FactoryTest : public ::testing::Test {
 protected:
  // The log goes to the scratch directory, which keeps test runs from writing beside the recorded
  // cache. dir_ is a member, so it already exists when this body uses it.
  UniswapV3FactoryTest() {
    market_data::CacheLoggerSettings settings;
    settings.cache_dir = examples_dir() + "/market_data_cache";
    settings.cache_action = market_data::CacheAction::Read;
    settings.log_file = dir_ / "calls.log";
    config_ = std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
        settings, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}});
  }

  // The build's market data: the recorded cache.
  market_data::BuildLookups lookups() const {
    // The callback captures its own shared_ptr to the configuration, so it stays valid even if it
    // outlives the fixture, and a data source is made only when the callback runs.
    return market_data::BuildLookups(
        [config = config_]() -> std::expected<market_data::TessarulDataSource, ErrorChain> {
          return market_data::TessarulDataSource(config);
        });
  }

  // A world whose oracle prices WETH at 2000 USDC whatever the block.
  static BuilderSharedState world() {
    // Both points carry the same price, so it makes no difference how a value between them is
    // derived: 2000 either way.
    spot::SpotProcess path{
        spot::CustomSpotOracle{*core::TokenSymbolPair::from_str("WETH/USDC"), {{0, 2000.0}, {4'000'000'000, 2000.0}}}};
    return BuilderSharedState{.runtime = *market_data::simulator_runtime(),
                              .spot_oracle_builder = spot::SpotOracleBuilder{
                                  {}, {std::move(path)}, symbol("USDC"), spot::ExecutionMode::Simulation}};
  }

  const sim::SimulationTime time_{17'000'000, 17'000'049, sim::SimulationBlockProvider{}};

 private:
  market_data::testing::ScratchDir dir_;
  std::shared_ptr<const market_data::TessarulConfig> config_;
};

TEST_F(UniswapV3FactoryTest, ExampleCustomPoolTakesDecimalsFromMarketDataAndPriceFromTheOracle) {
  BuilderSharedState state = world();
  market_data::BuildLookups market = lookups();
  DocumentWarnings warnings;
  BuildStepContext context(time_, state, market, warnings);
  // The false is the is_backtest flag, so the entry is read in its simulation shape, with the
  // pools under initial_state.
  auto built = config::check_config(UniswapV3Factory(), context, json(kCommon), false, json(kCustomEntry));
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_EQ(built->protocols.size(), 1u);
  EXPECT_TRUE(built->generators.empty());
  const auto* pool = built->protocols[0]->as<uniswap_v3::UniswapV3>();
  ASSERT_NE(pool, nullptr);
  const uniswap_v3::PoolParams& p = pool->params();
  EXPECT_EQ(p.id.as_str(), "weth_usdc");
  EXPECT_EQ(p.token_decimals, (uniswap_v3::Pair<std::uint8_t>{18, 6}));
  // The pool counts its fee in millionths: 0.003 * 1,000,000 = 3000.
  EXPECT_EQ(p.fee, 3000u);
  // Liquidity is the raw token0 amount times the square root of the raw price. The amount is 1000
  // * 1e18 and the raw price 2000 * 1e6 / 1e18 = 2e-9, whose root is sqrt(2000) * 1e-6, which
  // leaves 1000 * sqrt(2000) * 1e12, about 4.47e16.
  const auto liquidity = static_cast<wideint::u128>(std::round(1000 * std::sqrt(2000.0) * 1e12));
  EXPECT_EQ(p.initial_state.liquidity, liquidity);
  // The tick is the logarithm of the raw price to base 1.0001, rounded down: ln(2e-9) / ln(1.0001)
  // is about -200311.2, hence -200312. Rounding towards zero would be off by one here.
  EXPECT_EQ(p.initial_state.slot0.tick, wideint::I24(-200312));
  // The first observation is stamped with the simulation's start time in whole seconds, narrowed
  // to the 32 bits the pool keeps.
  EXPECT_EQ(p.initial_state.observations.map.find(0)->block_timestamp,
            static_cast<std::uint32_t>(time_.start_timestamp().time_since_epoch() / std::chrono::seconds(1)));
  // The world's own oracle configuration is untouched.
  EXPECT_EQ(state.spot_oracle_builder.processes.size(), 1u);
}

// Only the outermost message of each error chain is compared, so the causes beneath it can change
// without breaking these cases.
TEST_F(UniswapV3FactoryTest, FailuresBeforeAnyPool) {
  struct Case {
    std::string_view entry;
    bool is_backtest;
    std::string error;
  };
  // The entry's shape follows is_backtest: with true, "pools" sits at the top level, and with
  // false it sits under "initial_state". The path in the fee_tier message has a "data" step that
  // the entry itself does not spell.
  const std::vector<Case> cases{
      {R"({"initial_state": {"historical_state": {"pools": [
           {"pool_name": "real", "address": "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}]}}})",
       false, "Tessarul client is unavailable"},
      {R"({"pools": [{"pool_name": "real", "address": "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}]})", true,
       "Tessarul client is unavailable"},
      // The key the schema refuses is named first, then the schema's own text.
      {R"({"initial_state": {}, "extra": 1})", false, "simulation_environment.protocols_to_simulate.uniswap_v3.extra"},
      {R"({"initial_state": {"custom_state": {"pools": [
           {"pool_name": "p", "symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": -0.003,
            "initial_balance": {"amount": 1, "unit": "token0"}}]}}})",
       false, "initial_state.custom_state.pools[0].data.fee_tier: lower than 0\n"},
  };
  // State, lookups and warnings are made anew for each case, so nothing a failed build leaves
  // behind can affect the next one.
  for (const Case& c : cases) {
    BuilderSharedState state = world();
    market_data::BuildLookups market = lookups();
    DocumentWarnings warnings;
    BuildStepContext context(time_, state, market, warnings);
    auto built = config::check_config(UniswapV3Factory(), context, json(kCommon), c.is_backtest, json(c.entry));
    ASSERT_FALSE(built) << c.entry;
    EXPECT_EQ(built.error().messages().front(), c.error) << c.entry;
  }
}

// An empty initial_state is accepted and yields no protocols. The similar entry in
// FailuresBeforeAnyPool is therefore refused for its "extra" key and not for lacking pools.
TEST_F(UniswapV3FactoryTest, EmptyInitialStateBuildsNoPool) {
  BuilderSharedState state = world();
  market_data::BuildLookups market = lookups();
  DocumentWarnings warnings;
  BuildStepContext context(time_, state, market, warnings);
  auto built =
      config::check_config(UniswapV3Factory(), context, json(kCommon), false, json(R"({"initial_state": {}})"));
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_TRUE(built->protocols.empty());
}

}  // namespace
}  // namespace kvq::engine
