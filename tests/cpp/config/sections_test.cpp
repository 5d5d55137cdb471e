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
