// A document's pool action judged argument by argument: why one that does not read
// fails, in each action's groups, and the values that read but that the pool refuses
// at run time, in every place an amount or a price is written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/factory/argument_checks.hpp"

namespace {

using namespace kvq::uniswap_v3;

// "field: message (cause)" of a finding, or "" for none.
std::string finding_text(const std::optional<ActionFinding>& finding) {
  if (!finding) return "";
  return finding->field + ": " + finding->message + (finding->cause.empty() ? "" : " (" + finding->cause + ")");
}

kvq::serial::Value payload(std::string_view json) {
  auto value = kvq::serial::from_json<kvq::serial::Value>(json);
  EXPECT_TRUE(value) << json;
  return *value;
}

struct ArgumentCase {
  std::string json;
  std::string finding;
};

TEST(ArgumentChecks, AnActionThatDoesNotReadIsPinnedToItsArgumentOrGroup) {
  const std::vector<ArgumentCase> cases{
      {R"({"name": "burn", "args": {"tick_lower": "low", "tick_upper": 60, "amount_ratio": 1}})",
       "args.tick_lower: expected a tick, a whole number"},
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": "half"}})",
       "args.amount_ratio: expected a number from 0 to 1"},
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 1}})",
       "args: expected the amounts to collect: `amount0` and `amount1`; or `amount_ratio_0` and `amount_ratio_1`"},
      {R"({"name": "mint", "args": {"price_lower": 1, "amount0": 1}})",
       "args: expected a range: `tick_lower` and `tick_upper`; or `price_lower` and `price_upper`"},
      {R"({"name": "swap", "args": {"amount0_in": 1, "price_limit": "low"}})",
       "args.price_limit: expected a price, a number"},
      {R"({"name": "swap", "args": {}})",
       "args: expected an amount to swap: `amount0_in`; `amount1_in`; `amount0_out`; or `amount1_out`"},
      {R"({"name": "mint", "args": {"from": "alice", "price_lower": 1, "price_upper": 2, "amount0": 1}})",
       "args.from: expected the address of the acting wallet, 0x and 40 hexadecimal digits"},
      // A later complete form that reads makes the group read.
      {R"({"name": "collect", "args": {"tick_lower": "x", "tick_upper": 1, "price_lower": 1, "price_upper": 2, "amount0": 1, "amount1": 1}})",
       ""},
      {R"({"name": "raw_mint", "args": {}})", ""},  // a raw action is left to its reader's own text
  };
  for (const ArgumentCase& c : cases) EXPECT_EQ(finding_text(unread_argument(payload(c.json))), c.finding) << c.json;
}

TEST(ArgumentChecks, AValueThePoolRefusesIsFoundWhereverItIsWritten) {
  const std::vector<ArgumentCase> cases{
      {R"({"name": "burn", "args": {"price_lower": 1, "price_upper": 2, "amount1": -0.5}})",
       "args.amount1: expected an amount from 0 up: -0.5 is negative (Negative amount)"},
      {R"({"name": "collect", "args": {"tick_lower": -60, "tick_upper": 60, "amount0": 1, "amount1": -1}})",
       "args.amount1: expected an amount from 0 up: -1 is negative (Negative amount)"},
      {R"({"name": "swap", "args": {"amount1_out": -3}})",
       "args.amount1_out: expected an amount from 0 up: -3 is negative (Negative amount)"},
      {R"({"name": "swap", "args": {"amount0_in": 1, "price_limit": 0}})",
       "args.price_limit: expected a price above 0: 0 is the price of no tick, not even the lowest"},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": -2, "amount0": 1}})",
       "args.price_upper: expected a price above 0: -2 is negative (Negative price)"},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount0_desired": 1, "amount1_desired": 1, "amount0_min": 0, "amount1_min": -1}})",
       "args.amount1_min: expected an amount from 0 up: -1 is negative (Negative amount)"},
      {R"({"name": "mint", "args": {"price_lower": "NaN", "price_upper": 2, "amount0": 1}})",
       "args.price_lower: expected a price, a number (Invalid price)"},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount": "-0"}})",
       "args.amount: expected an amount from 0 up: -0 is negative (Negative amount)"},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount": 0}})", ""},
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": -1}})", ""},  // a warning
      {R"({"name": "raw_swap", "args": {"zero_for_one": true, "amount_specified": -5}})", ""},
  };
  for (const ArgumentCase& c : cases) {
    const kvq::serial::Value written = payload(c.json);
    kvq::serial::ValueReader reader(written);
    auto read = read_user_or_raw(reader);
    ASSERT_TRUE(read) << c.json;
    EXPECT_EQ(finding_text(refused_value(*read)), c.finding) << c.json;
  }
}

TEST(ArgumentChecks, EachActionListsTheArgumentsItTakes) {
  EXPECT_EQ(action_arguments("swap"),
            (std::vector<std::string_view>{"from", "price_limit", "sqrt_price_limit_x96", "amount0_in", "amount1_in",
                                           "amount0_out", "amount1_out"}));
  EXPECT_EQ(
      action_arguments("raw_collect"),
      (std::vector<std::string_view>{"from", "tick_lower", "tick_upper", "amount_0_requested", "amount_1_requested"}));
  EXPECT_TRUE(action_arguments("Swap").empty());
}

}  // namespace
