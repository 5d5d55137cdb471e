#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/serial/io.hpp"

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

// Only a name that exists is offered: one made from the written text names nothing.
TEST(NearestName, AWrittenNameThatIsNoNameIsOfferedTheNearestNameThatExists) {
  const std::string overlong(101, '-');
  const std::vector<std::string_view> names{"weth_usdc", "uniswap_v3"};
  const std::vector<std::pair<std::string_view, std::string>> cases{
      {"weth-usdc", " (did you mean `weth_usdc`?)"},
      {"uniswap v3", " (did you mean `uniswap_v3`?)"},
      {"0x1234", ""},  // not `_0x1234`
      {"not an address!", ""},
      {"w\u00e9th_usdc", " (did you mean `weth_usdc`?)"},
      {"", ""},
      {overlong, ""},  // too long to mean anything
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(did_you_mean_name(written, names), expected) << written;
  EXPECT_EQ(did_you_mean_name("weth-usdc", {}), "");
}

// The names a document writes under a key, wherever they stand, each once.
TEST(NearestName, TheNamesWrittenUnderAKeyAreFoundAtAnyDepth) {
  const auto document = *kvq::serial::from_json<kvq::serial::Value>(
      R"({"a": {"pools": [{"pool_name": "p1"}, {"pool_name": "0x12"}, {"pool_name": "p2"}]},
          "b": [{"pool_name": "p1"}, {"pool_name": "not a name"}, {"pool_name": 3}], "pool_name": "top"})");
  EXPECT_EQ(names_written_under(document, "pool_name"), (std::vector<std::string_view>{"p1", "0x12", "p2", "top"}));
}

// What a document wrote is shown as it is only when it cannot rewrite the message.
TEST(NearestName, ANameIsShownAsItIsOnlyWhenItHoldsNothingButLettersDigitsAndUnderscores) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"WETH", "WETH"},
      {"weth_usdc2", "weth_usdc2"},
      {"uniswap-v3", "\"uniswap-v3\""},
      {"ok\u202e\x1b[2K", "\"ok\\u{202e}\\u{1b}[2K\""},
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
      {"", "\"\""},
  };
  for (const auto& [written, shown] : cases) EXPECT_EQ(shown_name(written), shown) << written;
}

}  // namespace
}  // namespace kvq::config
