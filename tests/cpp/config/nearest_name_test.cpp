#include "kvq/config/nearest_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace kvq::config {
namespace {

TEST(NearestName, SuggestsASlipAndNothingFarOff) {
  struct Case {
    std::string_view written;
    std::vector<std::string_view> candidates;
    std::optional<std::string_view> nearest;
  };
  const std::vector<Case> cases{
      {"weth_usd", {"wbtc_usdc", "weth_usdc"}, "weth_usdc"},  // a letter dropped
      {"uniswap_v2", {"uniswap_v3"}, "uniswap_v3"},           // a letter changed
      {"Uniswap_V3", {"uniswap_v3"}, "uniswap_v3"},           // case is no edit
      {"mine", {"uniswap_v3"}, std::nullopt},                 // another name altogether
      {"ab", {"xy"}, std::nullopt},                           // short names: every letter changed
      {"pool_b", {"pool_a", "pool_c"}, "pool_a"},             // a tie: the first in order
      {"pool", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_name(c.written, c.candidates), c.nearest) << c.written;
}

TEST(NearestName, ListsTheChoicesAndTheGuess) {
  const std::vector<std::string_view> none;
  const std::vector<std::string_view> one{"weth_usdc"};
  const std::vector<std::string_view> three{"a_pool", "b_pool", "c_pool"};
  EXPECT_EQ(choices_text(none), "none");
  EXPECT_EQ(choices_text(one), "`weth_usdc`");
  EXPECT_EQ(choices_text(three), "one of `a_pool`, `b_pool`, `c_pool`");
  EXPECT_EQ(did_you_mean("weth_usd", one), " (did you mean `weth_usdc`?)");
  EXPECT_EQ(did_you_mean("mine", one), "");
}

}  // namespace
}  // namespace kvq::config
