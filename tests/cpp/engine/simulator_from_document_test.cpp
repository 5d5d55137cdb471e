// A document's simulator is built the one way the product builds it: a document with
// findings is refused with them before anything is read, and each later failure says
// where the build stopped, which decides the error the Python builder raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document_simulator.hpp"
#include "engine/every_block.hpp"
#include "kvq/engine/builder/simulator_from_document.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"

namespace kvq::engine {
namespace {

using Stage = BuildRefusal::Stage;

constexpr std::string_view kNoFrequency =
    "agents[0].strategy.continuous_events[0].frequency: frequency must be greater than 0\n";

// A simulation over ten minutes with one agent whose event repeats every `frequency`
// blocks, and the protocols of `protocols`.
std::string document_text(std::string_view timestamp_end, std::string_view frequency, std::string_view protocols) {
  return fmt::format(R"(
version: 1.0.0
common: {{timestamp_start: 1680911891, timestamp_end: {}, numeraire: USDC}}
simulation_environment:
  seed: 1
  tokens_info: {{}}
  protocols_to_simulate: {{{}}}
agents:
  - name: dave
    wallet: {{WETH: 1, USDC: 0}}
    strategy:
      continuous_events:
        - {{timestamp: 1680911891, name: often, frequency: {}, actions: []}}
)",
                     timestamp_end, protocols, frequency);
}

TEST(BuildSimulator, RefusesWithTheStageWhereTheBuildStopped) {
  struct Case {
    std::string name;
    std::string document;
    Stage stage;
    std::string error;
  };
  const std::vector<Case> cases{
      {"the document's findings, before any market data is read", document_text("1680912503", "0", ""),
       Stage::Preparation, std::string(kNoFrequency)},
      {"its clock", document_text("4294967296", "5", ""), Stage::Preparation,
       "timestamp_end 4294967296 is outside the clock's range: timestamps are whole seconds from 0 "
       "(1970-01-01T00:00:00Z) up to 4294967296 (2106-02-07T06:28:16Z) excluded"},
      {"its protocols", document_text("1680912503", "5", "nope: {}"), Stage::Assembly,
       "simulation_environment.protocols_to_simulate.nope: expected the id of a protocol factory added to the "
       "builder, `uniswap_v3`: Expected protocol kind nope which does not exist"},
  };
  for (const Case& c : cases) {
    auto file = config::ConfigFile::from_yaml(c.document);
    ASSERT_TRUE(file) << c.name << ": " << file.error().text();
    const market_data::DataSourceProvider examples = [] {
      return std::expected<market_data::TessarulDataSource, ErrorChain>(testing::example_market_data());
    };
    auto built =
        build_simulator(file->config, {.factories = {std::make_shared<UniswapV3Factory>()}, .market_data = examples});
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().stage, c.stage) << c.name;
    EXPECT_EQ(built.error().report.alternate(), c.error) << c.name;
  }
}

// A failure of the market data under a pool's build reaches the build's error with
// each of its messages a link of its own, the text the same.
TEST(BuildSimulator, AMarketDataFailureKeepsItsMessagesApartInTheBuildError) {
  auto file = config::ConfigFile::from_yaml(R"(
version: 1.0.0
common: {block_number_start: 17000000, block_number_end: 17000049, numeraire: USDC}
simulation_environment:
  seed: 1
  tokens_info: {}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - {pool_name: weth_usdc, symbol_token0: WETH, symbol_token1: USDC, fee_tier: 0.003,
               initial_balance: {amount: 1000, unit: token0}}
)");
  ASSERT_TRUE(file) << file.error().text();
  // Nothing listens and nothing is cached: the pool's token lookup fails live.
  const market_data::DataSourceProvider unreachable = [] {
    return std::expected<market_data::TessarulDataSource, ErrorChain>(
        std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
            {}, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}}));
  };
  auto built = build_simulator(file->config, {.factories = {std::make_shared<UniswapV3Factory>()},
                                              .market_data = unreachable,
                                              .blocks = std::make_shared<testing::EveryBlock>()});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().stage, Stage::Assembly);
  const auto chain = built.error().report.chain();
  ASSERT_GE(chain.size(), 2u) << built.error().report.alternate();
  EXPECT_TRUE(chain.front().starts_with("Generic error: ")) << chain.front();
  EXPECT_EQ(chain.front().find(": ", 15), std::string::npos) << "the data library's causes stay links of their own";
}

// The tests' documents go through the product's checks too.
TEST(BuildSimulator, TheTestsBuildRefusesWhatTheProductRefuses) {
  auto built = testing::simulator_over_example_data(document_text("1680912503", "0", ""));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().alternate(), kNoFrequency);
}

}  // namespace
}  // namespace kvq::engine
