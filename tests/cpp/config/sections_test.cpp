// The sections of a document read on their own: the common section with its
// write-back, the agents with their strategies, events, actions and benchmarks,
// and the unsigned count in every form.
#include <gtest/gtest.h>

#include "config/golden_cases.hpp"
#include "kvq/config/agent.hpp"
#include "kvq/config/common_config.hpp"
#include "kvq/config/environments.hpp"

namespace kvq::config {
namespace {

TEST(CommonConfig, GoldenSections) {
  test::check_golden_cases("common_section.cases", {{"CommonConfig", &test::read_as<CommonConfig>}});
}

TEST(UIntAmount, GoldenCounts) {
  test::check_golden_cases("uint_amount.cases", {{"CommonConfig", &test::read_as<CommonConfig>},
                                                 {"TokenDetail", &test::read_as<TokenDetail>}});
}

TEST(Agent, GoldenAgents) {
  test::check_golden_cases("agents_section.cases", {{"Agent", &test::read_as<Agent>},
                                                    {"Strategy", &test::read_as<Strategy>},
                                                    {"TimedEvent", &test::read_as<TimedEvent>},
                                                    {"ContinuousEvent", &test::read_as<ContinuousEvent>},
                                                    {"CustomVariable", &test::read_as<CustomVariable>},
                                                    {"Benchmark", &test::read_as<Benchmark>}});
}

// An amount that reads as no decimal keeps its written form beside the wallet, for
// the build's refusal; a later entry of the token replaces it, and the document
// form leaves it out.
TEST(Agent, UnreadableWalletAmountsKeepTheirWrittenForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"{WETH: 1e30, USDC: 1}", "WETH=1e30;"},
      {"{WETH: 1e30, WETH: 2}", ""},
      {"{WETH: 2, USDC: -1e40, WETH: nan}", "USDC=-1e40;WETH=nan;"},
      {R"({"USDC": "NaN"})", "USDC=NaN;"},
  };
  for (const auto& [wallet, written] : cases) {
    auto agent = serial::from_yaml<Agent>(std::string("{name: alice, wallet: ") + wallet + "}");
    ASSERT_TRUE(agent) << wallet << ": " << agent.error().text();
    std::string shown;
    for (const auto& [token, text] : agent->wallet.unreadable) shown += std::string(token.as_str()) + "=" + text + ";";
    EXPECT_EQ(shown, written) << wallet;
    EXPECT_EQ(serial::to_json(agent->wallet).value().find("e30"), std::string::npos) << wallet;
  }
}

// What the common section writes reads back as the same section.
TEST(CommonConfig, WrittenFormReadsBackEqual) {
  for (const test::GoldenCase& c : test::read_golden_cases("common_section.cases")) {
    if (!c.reads) continue;
    auto back = serial::from_json<CommonConfig>(c.expected);
    ASSERT_TRUE(back) << "line " << c.line << ": " << back.error().text();
    EXPECT_EQ(serial::to_json(*back).value(), c.expected) << "line " << c.line;
    auto first =
        c.format == "yaml" ? serial::from_yaml<CommonConfig>(c.document) : serial::from_json<CommonConfig>(c.document);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *back) << "line " << c.line;
  }
}

}  // namespace
}  // namespace kvq::config
