// The judgements a document's pool action gets before it runs: a range the pool can
// only refuse, in every form a range is written, and what the pool takes otherwise
// than written (a share above the whole, a swap amount beside the one swapped).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/factory/action_checks.hpp"

namespace {

using namespace kvq::uniswap_v3;

// "field: message" of a finding, or "" for none.
std::string shown(const std::optional<ActionFinding>& finding) {
  return finding ? finding->field + ": " + finding->message : "";
}

UserOrRaw action(std::string_view json) {
  auto value = kvq::serial::from_json<kvq::serial::Value>(json);
  EXPECT_TRUE(value) << json;
  kvq::serial::ValueReader reader(*value);
  auto read = read_user_or_raw(reader);
  EXPECT_TRUE(read) << json;
  return *read;
}

TEST(ActionChecks, RangesThePoolRefuses) {
  struct Case {
    std::string json;
    std::string finding;
  };
  const std::string tlu = ", and the pool refuses such a range with \"TLU\"";
  const std::vector<Case> cases{
      {R"({"name": "mint", "args": {"price_lower": 2000, "price_upper": 1700, "amount0": 1}})",
       "args.price_lower: expected a price below price_upper: 2000 is not below 1700" + tlu},
      {R"({"name": "burn", "args": {"price_lower": 1700, "price_upper": 1700, "amount_ratio": 1}})",
       "args.price_lower: expected a price below price_upper: 1700 is not below 1700" + tlu},
      // A collect over such a range runs, and takes nothing: a warning (below).
      {R"({"name": "collect", "args": {"tick_lower": 60, "tick_upper": -60, "amount0": 1, "amount1": 1}})", ""},
      {R"({"name": "mint", "args": {"tick_lower": 60, "tick_upper": -60, "amount": 1}})",  // the raw form
       "args.tick_lower: expected a tick below tick_upper: 60 is not below -60" + tlu},
      {R"({"name": "mint", "args": {"price_lower": 1700, "price_upper": 2000, "amount0": 1}})", ""},
      {R"({"name": "mint", "args": {"price_lower": "NaN", "price_upper": 2000, "amount0": 1}})", ""},
      {R"({"name": "swap", "args": {"amount0_in": 1}})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(refused_range(action(c.json))), c.finding) << c.json;
}

TEST(ActionChecks, ABurnShareAboveTheWholeIsFound) {
  const auto burn = [](std::string_view ratio) {
    return action(std::string(R"({"name": "burn", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio": )") +
                  std::string(ratio) + "}}");
  };
  EXPECT_EQ(shown(clamped_share(burn("50"))),
            "args.amount_ratio: a share of the position from 0 to 1 is expected; 50 is taken as 1 and burns the "
            "whole position (0.5 burns half)");
  EXPECT_EQ(shown(clamped_share(burn("1"))), "");
  EXPECT_EQ(shown(clamped_share(burn("0.5"))), "");
  // Collect ratios are shares of what is owed, not of the position: not this finding.
  EXPECT_EQ(
      shown(clamped_share(action(
          R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 5, "amount_ratio_1": 1}})"))),
      "");
}

// Every argument the pool takes otherwise than written, as "field: message" lines.
std::vector<std::string> warnings_of(std::string_view json) {
  auto value = kvq::serial::from_json<kvq::serial::Value>(json);
  EXPECT_TRUE(value) << json;
  std::vector<std::string> shown_all;
  for (const ActionFinding& finding : argument_warnings(action(json), *value)) shown_all.push_back(shown(finding));
  return shown_all;
}

TEST(ActionChecks, WhatThePoolTakesOtherwiseThanWrittenIsFoundPerArgument) {
  struct Case {
    std::string json;
    std::vector<std::string> warnings;
  };
  const std::string owed = " is taken as 1 and collects all of it (0.5 collects half)";
  const std::string one_amount =
      "a swap takes one amount, of amount0_in, amount1_in, amount0_out or amount1_out; the swap is of ";
  const std::vector<Case> cases{
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": 2}})",
       {"args.amount_ratio: a share of the position from 0 to 1 is expected; 2 is taken as 1 and burns the whole "
        "position (0.5 burns half)"}},
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 5, "amount_ratio_1": 1}})",
       {"args.amount_ratio_0: a share of the token0 owed from 0 to 1 is expected; 5" + owed}},
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 1, "amount_ratio_1": 1.01}})",
       {"args.amount_ratio_1: a share of the token1 owed from 0 to 1 is expected; 1.01" + owed}},
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 1, "amount_ratio_1": 0}})",
       {}},
      // Below 0 is taken as nothing: a sign slip burns or collects nothing.
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": -0.5}})",
       {"args.amount_ratio: a share of the position from 0 to 1 is expected; -0.5 is taken as 0 and burns nothing "
        "(0.5 burns half)"}},
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 1, "amount_ratio_1": -1}})",
       {"args.amount_ratio_1: a share of the token1 owed from 0 to 1 is expected; -1 is taken as 0 and collects none "
        "of it (0.5 collects half)"}},
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": 0}})", {}},
      // Amounts are the tokens to take, not shares: any amount is as written.
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount0": 5, "amount1": 5}})", {}},
      {R"({"name": "swap", "args": {"amount0_in": 1, "amount1_in": 2}})",
       {"args.amount1_in: " + one_amount + "amount0_in and this one is ignored"}},
      {R"({"name": "swap", "args": {"amount1_out": 3, "amount1_in": 2, "amount0_out": 1, "price_limit": 5}})",
       {"args.amount0_out: " + one_amount + "amount1_in and this one is ignored",
        "args.amount1_out: " + one_amount + "amount1_in and this one is ignored"}},
      {R"({"name": "swap", "args": {"amount1_out": 3}})", {}},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount0": 1}})", {}},
      // A mint takes one amount too: amount0 and amount1 both written mint by the first.
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount1": 2, "amount0": 1}})",
       {"args.amount1: a mint takes one amount, of amount, amount0 or amount1; the mint is of amount0 and this one is "
        "ignored"}},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount0": 1, "amount": 5}})",
       {"args.amount0: a mint takes one amount, of amount, amount0 or amount1; the mint is of amount and this one is "
        "ignored"}},
      // An amount of 0 beside the one used asks nothing the pool leaves undone, in any
      // form it reads as 0; the first being 0, another amount is still ignored.
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount0": 10, "amount1": 0}})", {}},
      {R"({"name": "mint", "args": {"tick_lower": -60, "tick_upper": 60, "amount": 5, "amount0": "0", "amount1": -0.0}})",
       {}},
      {R"({"name": "swap", "args": {"amount0_in": 1, "amount1_in": 0, "amount0_out": 0e5}})", {}},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount0": 0, "amount1": 10}})",
       {"args.amount1: a mint takes one amount, of amount, amount0 or amount1; the mint is of amount0 and this one is "
        "ignored"}},
      {R"({"name": "swap", "args": {"amount0_in": 1, "amount1_in": 0.000001}})",
       {"args.amount1_in: " + one_amount + "amount0_in and this one is ignored"}},
      // A collect over bounds the wrong way round runs, and takes nothing.
      {R"({"name": "collect", "args": {"tick_lower": 60, "tick_upper": -60, "amount0": 1, "amount1": 1}})",
       {"args.tick_lower: expected a tick below tick_upper: 60 is not below -60, and no position has such a range, "
        "so the collect takes nothing"}},
      {R"({"name": "collect", "args": {"price_lower": 2, "price_upper": 1, "amount_ratio_0": 1, "amount_ratio_1": 7}})",
       {"args.price_lower: expected a price below price_upper: 2 is not below 1, and no position has such a range, "
        "so the collect takes nothing",
        "args.amount_ratio_1: a share of the token1 owed from 0 to 1 is expected; 7" + owed}},
      {R"({"name": "raw_collect", "args": {"tick_lower": 60, "tick_upper": 60, "amount_0_requested": 1, "amount_1_requested": 1}})",
       {"args.tick_lower: expected a tick below tick_upper: 60 is not below 60, and no position has such a range, "
        "so the collect takes nothing"}},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings_of(c.json), c.warnings) << c.json;
}

}  // namespace
