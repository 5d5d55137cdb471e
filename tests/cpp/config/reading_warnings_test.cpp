#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kvq/config/config_file.hpp"

namespace kvq::config {
namespace {

constexpr std::string_view kHead = "version: 1.0.0\ncommon: {timestamp_start: 0, timestamp_end: 60, numeraire: USDC}\n";

std::vector<std::string> fields_warned(std::string_view body) {
  auto file = ConfigFile::from_yaml(std::string(kHead) + std::string(body));
  EXPECT_TRUE(file.has_value()) << file.error().text();
  std::vector<std::string> fields;
  if (file)
    for (const ReadingWarning& warning : file->warnings) fields.push_back(warning.field);
  return fields;
}

// A key repeated in a map is told once, at its first place, in document order, with
// how many times it was written; the document reads, the last value kept.
TEST(RepeatedKeys, EachMapKeyGivenTwiceIsToldOnceAtItsPathAndTheLastValueIsKept) {
  struct Case {
    std::string_view body;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"agents: [{name: bob, wallet: {WETH: 20, USDC: 0, WETH: 5}}]\nsimulation_environment: {}\n",
       {"agents[0].wallet.WETH"}},
      {"simulation_environment: {tokens_info: {WETH: {decimals: 18}, USDC: {decimals: 6}, WETH: {decimals: 6}}}\n",
       {"simulation_environment.tokens_info.WETH"}},
      {"agents:\n  - name: bob\n    strategy:\n      timed_events:\n        - block_number: 1\n          name: e\n     "
       "     actions:\n"
       "            - {action_name: a, protocol_id: p, name: swap, args: {amount0_in: 1, amount0_in: 2}}\n"
       "simulation_environment: {}\n",
       {"agents[0].strategy.timed_events[0].actions[0].args.amount0_in"}},
      // Two maps, each with its repeat; a key three times is one warning.
      {"agents: [{name: a, wallet: {X: 1, X: 2, X: 3}}, {name: b, wallet: {Y: 1, Z: 1, Y: 2}}]\n"
       "simulation_environment: {}\n",
       {"agents[0].wallet.X", "agents[1].wallet.Y"}},
      {"agents: [{name: a, wallet: {X: 1, Y: 2}}]\nsimulation_environment: {}\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fields_warned(c.body), c.fields) << c.body;

  auto file = ConfigFile::from_yaml(std::string(kHead) +
                                    "agents: [{name: a, wallet: {X: 1, X: 2, X: 3}}]\nsimulation_environment: {}\n");
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->warnings.size(), 1U);
  EXPECT_EQ(file->warnings[0].message,
            "expected each key once in a map: X is given 3 times, and only the last value "
            "is kept");
}

// A record's field given twice is refused by the record, and a document that does not
// read has no warnings to give.
TEST(RepeatedKeys, ARecordsFieldGivenTwiceStaysRefused) {
  auto file = ConfigFile::from_yaml(std::string(kHead) + "agents: [{name: a, name: b}]\nsimulation_environment: {}\n");
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().text().find("duplicate field `name`"), std::string::npos) << file.error().text();
}

}  // namespace
}  // namespace kvq::config
