// A document's pool action judged argument by argument: why one that does not read
// fails, in each action's groups, and the arguments each action takes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/factory/argument_checks.hpp"

namespace {

using namespace kvq::uniswap_v3;

// "field: message (cause)" of a finding, or "" for none.
std::string finding_text(const std::optional<ActionFinding>& finding) {
  // Every finding renders with at least its ": " separator, so an empty string can only mean that
  // the action read. The tables below use that to hold passing and failing payloads side by side.
  if (!finding) return "";
  // The cause is added in parentheses at the end and only when there is one. No expected text in
  // this file ends with a closing parenthesis, so a finding that starts to carry a cause fails its
  // row.
  return finding->field + ": " + finding->message + (finding->cause.empty() ? "" : " (" + finding->cause + ")");
}

// A document's payload, in YAML (which writes .nan and .inf) or JSON.
kvq::serial::Value payload(std::string_view json) {
  // One YAML reader serves both notations, because the JSON written in these tests is also YAML
  // flow syntax. Numbers therefore follow YAML's rules even in the rows with quoted keys.
  auto value = kvq::serial::from_yaml<kvq::serial::Value>(json);
  // The text passed in has to parse, since the value is dereferenced right after; a text that does
  // not is printed with the failure. ASSERT_TRUE cannot be used here, as it returns without a
  // value and this function has to return one.
  EXPECT_TRUE(value) << json;
  return *value;
}

// One row of the table: an action's payload with its name and args, and what the check must say
// about it.
struct ArgumentCase {
  std::string json;
  // The whole expected text, compared exactly, or empty when the action reads. It starts with
  // "args.tick_lower" or the like when one argument is at fault, and with plain "args" when no
  // form of a group is complete.
  std::string finding;
};

// An argument that is given but does not read is named itself, while a group with no complete form
// lists the forms it accepts. For example, a collect with only `amount_ratio_0` is pinned to
// "args", because neither pair of amounts is whole. One form that reads is enough: a `price_limit`
// of 1700 passes beside a `sqrt_price_limit_x96` of .nan, though a null limit on its own fails a
// swap. In a raw_swap the same null limit passes.
TEST(ArgumentChecks, AnActionThatDoesNotReadIsPinnedToItsArgumentOrGroup) {
  // The advice at the end of a text depends on what was written. "0.5 WETH" gets its own number
  // back and "50 %" becomes 0.5, since the ratio runs from 0 to 1. "1,700" and "1e3WETH" are not
  // taken apart and get the general example instead. The wording is matched letter for letter, so
  // changing a message in the checks means changing its rows here.
  const std::vector<ArgumentCase> cases{
      {R"({"name": "burn", "args": {"tick_lower": "low", "tick_upper": 60, "amount_ratio": 1}})",
       "args.tick_lower: expected a tick, a whole number: \"low\" is a text; write one in digits, such as -60"},
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": "half"}})",
       "args.amount_ratio: expected a number from 0 to 1: \"half\" is a text; write one in digits, such as 0.5"},
      {R"({"name": "collect", "args": {"price_lower": 1, "price_upper": 2, "amount_ratio_0": 1}})",
       "args: expected the amounts to collect: `amount0` and `amount1`; or `amount_ratio_0` and `amount_ratio_1`"},
      {R"({"name": "mint", "args": {"price_lower": 1, "amount0": 1}})",
       "args: expected a range: `tick_lower` and `tick_upper`; or `price_lower` and `price_upper`"},
      {R"({"name": "swap", "args": {"amount0_in": 1, "price_limit": "low"}})",
       "args.price_limit: expected a price, a number: \"low\" is a text; write one in digits, such as 0.5"},
      {R"({"name": "swap", "args": {}})",
       "args: expected an amount to swap: `amount0_in`; `amount1_in`; `amount0_out`; or `amount1_out`"},
      {R"({"name": "mint", "args": {"from": "alice", "price_lower": 1, "price_upper": 2, "amount0": 1}})",
       "args.from: expected the address of the acting wallet, 0x and 40 hexadecimal digits: \"alice\" is not one"},
      // What a number's value was written as, and what to write.
      {R"({"name": "swap", "args": {"amount0_in": "0.5 WETH"}})",
       "args.amount0_in: expected a number: \"0.5 WETH\" is a text; write the number alone: 0.5"},
      {R"({"name": "burn", "args": {"tick_lower": -60, "tick_upper": 60, "amount_ratio": "50 %"}})",
       "args.amount_ratio: expected a number from 0 to 1: \"50 %\" is a text; write the number alone: 0.5"},
      {R"({"name": "mint", "args": {"price_lower": "1,700", "price_upper": 2, "amount0": 1}})",
       "args.price_lower: expected a number: \"1,700\" is a text; write one in digits, such as 0.5"},
      {R"({"name": "mint", "args": {"price_lower": 1, "price_upper": 2, "amount0": "1e3WETH"}})",
       "args.amount0: expected a number: \"1e3WETH\" is a text; write one in digits, such as 0.5"},
      {R"({name: swap, args: {amount1_in: .nan}})",
       "args.amount1_in: expected a number: no number is written (YAML reads null, ~, .nan and .inf as none); write "
       "one in digits, such as 0.5"},
      {R"({name: swap, args: {amount1_out: -.inf}})",
       "args.amount1_out: expected a number: no number is written (YAML reads null, ~, .nan and .inf as none); write "
       "one in digits, such as 0.5"},
      {R"({"name": "swap", "args": {"amount0_in": true}})",
       "args.amount0_in: expected a number: true is not a number; write one in digits, such as 0.5"},
      {R"({"name": "swap", "args": {"amount0_in": [0.5]}})",
       "args.amount0_in: expected a number: a list is not a number; write one in digits, such as 0.5"},
      {R"({"name": "mint", "args": {"tick_lower": 1.5, "tick_upper": 60, "amount": 1}})",
       "args.tick_lower: expected a tick, a whole number: 1.5 is not one"},
      {R"({"name": "mint", "args": {"token_id": [1], "tick_lower": -60, "tick_upper": 60, "amount": 1}})",
       "args.token_id: expected the position's label, a text: a list is not one"},
      // A later complete form that reads makes the group read.
      {R"({"name": "collect", "args": {"tick_lower": "x", "tick_upper": 1, "price_lower": 1, "price_upper": 2, "amount0": 1, "amount1": 1}})",
       ""},
      {R"({"name": "raw_mint", "args": {}})", ""},  // a raw action's missing key is left to its reader's own text
      // A swap's limit, once given, is read as one: null (and YAML's .nan and .inf) is none.
      {R"({name: swap, args: {amount0_in: 1, price_limit: .inf}})",
       "args.price_limit: expected a price, a number: no number is written (YAML reads null, ~, .nan and .inf as "
       "none); write one in digits, such as 0.5"},
      {R"({name: swap, args: {amount0_in: 1, sqrt_price_limit_x96: null}})",
       "args.sqrt_price_limit_x96: expected a whole number from 0: no number is written (YAML reads null, ~, .nan and "
       ".inf as none); write one in digits, such as '79228162514264337593543950336'"},
      {R"({name: swap, args: {amount0_in: 1, price_limit: 1700, sqrt_price_limit_x96: .nan}})", ""},
      {R"({name: raw_swap, args: {zero_for_one: true, amount_specified: 1, sqrt_price_limit_x96: null}})", ""},
      {R"({name: raw_swap, args: {zero_for_one: yes, amount_specified: 1}})",
       "args.zero_for_one: expected true or false: \"yes\" is not one"},
      {R"({name: raw_burn, args: {tick_lower: -60, tick_upper: 60, amount: null}})",
       "args.amount: expected a whole number from 0: no number is written (YAML reads null, ~, .nan and .inf as "
       "none); write one in digits, such as 1000000000000000000"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the payload is printed because the
  // expected text alone does not identify the row.
  for (const ArgumentCase& c : cases) EXPECT_EQ(finding_text(unread_argument(payload(c.json))), c.finding) << c.json;
}

// A whole number the reader keeps as a float (YAML's, or one past 64 bits) fails in
// every argument wider than 64 bits, user-level or raw; the text says so and gives the
// number in quotes, which reads.
TEST(ArgumentChecks, AWideWholeNumberReadAsAFloatSaysToQuoteIt) {
  // The middle part shared by the texts below. It begins with a space and ends with "write ", so
  // it joins the number before it to the advice after it. The bound it quotes is 2^64 - 1, the
  // largest unsigned 64-bit value.
  const std::string kFloat =
      " was read as a floating-point number (YAML reads a number written with a point or an exponent, or a whole "
      "number above 18446744073709551615, as one); write ";
  // These rows also guard against digits lost to rounding. A 64-bit float turns
  // 18446744073709551617 into 18446744073709551616, yet the raw_mint row expects the final 7, both
  // where the number is shown and in the quoted advice.
  const struct {
    std::string yaml;
    // More than the argument's name: it also holds the kind of number expected and the number as
    // the finding shows it. That form can differ from the one written, as 4.5e9 is shown as
    // 4500000000.0.
    std::string field;
    // The advice that closes the text. It normally gives the digits to quote, but 3.5e47 is shown
    // with its exponent and gets only the general instruction.
    std::string ending;
  } cases[] = {
      {"{name: swap, args: {amount0_in: 1, sqrt_price_limit_x96: 79228162514264337593543950336}}",
       "sqrt_price_limit_x96: expected a whole number from 0: 79228162514264337593543950336",
       "it in quotes: '79228162514264337593543950336'"},
      {"{name: swap, args: {amount0_in: 1, sqrt_price_limit_x96: 4.5e9}}",
       "sqrt_price_limit_x96: expected a whole number from 0: 4500000000.0", "it in quotes: '4500000000'"},
      {"{name: raw_swap, args: {zero_for_one: true, amount_specified: 1, sqrt_price_limit_x96: 3.5e47}}",
       "sqrt_price_limit_x96: expected a whole number from 0: 3.5e47", "the whole number in quotes, in digits"},
      {"{name: raw_swap, args: {zero_for_one: false, amount_specified: 18446744073709551616}}",
       "amount_specified: expected a whole number: 18446744073709551616", "it in quotes: '18446744073709551616'"},
      {"{name: raw_mint, args: {tick_lower: -60, tick_upper: 60, amount: 18446744073709551617}}",
       "amount: expected a whole number from 0: 18446744073709551617", "it in quotes: '18446744073709551617'"},
      {"{name: raw_burn, args: {tick_lower: -60, tick_upper: 60, amount: 5.0e15}}",
       "amount: expected a whole number from 0: 5000000000000000.0", "it in quotes: '5000000000000000'"},
      {"{name: raw_collect, args: {tick_lower: -60, tick_upper: 60, amount_0_requested: 1, amount_1_requested: "
       "340282366920938463463374607431768211455}}",
       "amount_1_requested: expected a whole number from 0: 340282366920938463463374607431768211455",
       "it in quotes: '340282366920938463463374607431768211455'"},
  };
  // For the 4.5e9 row this joins up to "args.sqrt_price_limit_x96: expected a whole number from 0:
  // 4500000000.0", then the shared part, then "it in quotes: '4500000000'".
  for (const auto& c : cases)
    EXPECT_EQ(finding_text(unread_argument(payload(c.yaml))), "args." + c.field + kFloat + c.ending) << c.yaml;
  // A float whose shortest form is digits and an exponent reads; past the argument's
  // width, or not whole, a number gets no such text.
  for (const auto& [yaml, finding] : std::vector<std::pair<std::string, std::string>>{
           {"{name: raw_swap, args: {zero_for_one: true, amount_specified: -1.0e20}}", ""},
           {"{name: swap, args: {amount0_in: 1, sqrt_price_limit_x96: '79228162514264337593543950336'}}", ""},
           {"{name: swap, args: {amount0_in: 1, sqrt_price_limit_x96: 1.0e60}}",
            "args.sqrt_price_limit_x96: expected a whole number from 0: 1e60 is not one"},
           {"{name: swap, args: {amount0_in: 1, sqrt_price_limit_x96: -4.5e9}}",
            "args.sqrt_price_limit_x96: expected a whole number from 0: -4500000000.0 is not one"},
           {"{name: raw_swap, args: {zero_for_one: true, amount_specified: 0.5}}",
            "args.amount_specified: expected a whole number: 0.5 is not one"},
       })
    EXPECT_EQ(finding_text(unread_argument(payload(yaml))), finding) << yaml;
}

// The lists are compared as vectors, so the order of the names is checked along with the names.
TEST(ArgumentChecks, EachActionListsTheArgumentsItTakes) {
  // The limits are listed although a swap can do without them: the finding for an empty swap above
  // asks only for one of the four amounts.
  EXPECT_EQ(action_arguments("swap"),
            (std::vector<std::string_view>{"from", "price_limit", "sqrt_price_limit_x96", "amount0_in", "amount1_in",
                                           "amount0_out", "amount1_out"}));
  // A raw collect takes its range in ticks only, whereas the user-level collect in the first test
  // also reads `price_lower` and `price_upper`.
  EXPECT_EQ(
      action_arguments("raw_collect"),
      (std::vector<std::string_view>{"from", "tick_lower", "tick_upper", "amount_0_requested", "amount_1_requested"}));
  // Action names are case-sensitive, and a name that is not known gives an empty list.
  EXPECT_TRUE(action_arguments("Swap").empty());
}

}  // namespace
