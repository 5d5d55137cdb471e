// Reading and writing the pool actions: every reading form with its exact error
// text, and written forms that read back equal.
#include <gtest/gtest.h>

#include <string>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"
#include "kvq/uniswap_v3/actions/user_action.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::uniswap_v3;
using namespace std::string_literals;

// Gives back the reader's message, or "<read>" when the text reads after all, so a case that
// wrongly succeeds shows up as a plain mismatch and error() is never asked of a good result.
template <class T>
std::string read_error(std::string_view json) {
  auto x = ks::from_json<T>(json);
  return x ? std::string("<read>") : x.error().message();
}

// Reads the text, writes it, reads the writing back and compares the two values, then does the
// same through msgpack. What it returns is the first JSON writing, for the caller to compare with
// the expected form. A text that does not read comes back as "error: ...", which no expected form
// can equal.
template <class T>
std::string round_trip(std::string_view json) {
  auto x = ks::from_json<T>(json);
  if (!x) return "error: " + x.error().text();
  auto written = ks::to_json(*x);
  auto again = ks::from_json<T>(*written);
  // Values are compared, not texts, because the input may spell a value otherwise than the writer
  // does: a tick given as 60 is written "60". Testing `again` first keeps a failed second read
  // from being dereferenced.
  EXPECT_TRUE(again && *again == *x) << *written;
  // The binary form reads back equal as well.
  auto packed = ks::to_msgpack(*x);
  auto unpacked = ks::from_msgpack<T>(*packed);
  // This fails both when the packed form does not read and when it reads unequal. An error text
  // exists only in the first case, hence the choice in the message.
  EXPECT_TRUE(unpacked && *unpacked == *x) << (unpacked ? "" : unpacked.error().text());
  return *written;
}

// One row of the tables below, for the round trips and for the errors alike.
struct ActionCase {
  std::string json;
  std::string expected;  // written form, or the error message
};

// Keys come in any order and unknown ones are dropped. An action may also be an array of name and
// args, with the name given as its index: 1 is raw_burn. Ticks are written as decimal strings and
// unsigned amounts as hex, while the signed amount_specified stays decimal. An absent sender or
// limit is left out, but raw_mint writes an absent token_id as null.
TEST(RawActionTest, WrittenFormsReadBackEqual) {
  // Numbers are accepted in several spellings: "1e18" becomes 0xde0b6b3a7640000, "1_000" becomes
  // 0x3e8, "0b11" becomes 0x3 and "+5" becomes 5. Ticks of -8388608 and 8388607, the ends of a
  // signed 24-bit integer, read here although they lie far beyond the ticks a pool takes: reading
  // checks the width, not the pool's range.
  const ActionCase cases[] = {
      {R"({"args":{"tick_lower":-887272,"tick_upper":"60","amount":"0x0"},"name":"raw_mint","comment":1})",
       R"({"name":"raw_mint","args":{"tick_lower":"-887272","tick_upper":"60","amount":"0x0","token_id":null}})"},
      {R"({"name":"raw_burn","args":{"from":"0xAbCdEf0000000000000000000000000000000001","tick_lower":"-8388608",)"
       R"("tick_upper":8388607,"amount":"1e18"}})",
       R"({"name":"raw_burn","args":{"from":"0xabcdef0000000000000000000000000000000001","tick_lower":"-8388608",)"
       R"("tick_upper":"8388607","amount":"0xde0b6b3a7640000"}})"},
      {R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"-1e6","sqrt_price_limit_x96":null}})",
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"-1000000"}})"},
      {R"(["raw_swap",{"amount_specified":"+5","zero_for_one":false,"sqrt_price_limit_x96":"0X3E8"}])",
       R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"5","sqrt_price_limit_x96":"0x3e8"}})"},
      {R"({"name":"raw_collect","args":{"tick_lower":1,"tick_upper":2,"amount_0_requested":"1_000",)"
       R"("amount_1_requested":"0b11","sixth":[1]}})",
       R"({"name":"raw_collect","args":{"tick_lower":"1","tick_upper":"2","amount_0_requested":"0x3e8",)"
       R"("amount_1_requested":"0x3"}})"},
      {R"([1,{"tick_lower":0,"tick_upper":1,"amount":1,"from":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,16]}])",
       R"({"name":"raw_burn","args":{"from":"0x0000000000000000000000000000000000000010","tick_lower":"0",)"
       R"("tick_upper":"1","amount":"0x1"}})"},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":1000,"token_id":"lp-1",)"
       R"("from":"abcdef0000000000000000000000000000000001"}})",
       R"({"name":"raw_mint","args":{"from":"0xabcdef0000000000000000000000000000000001","tick_lower":"0",)"
       R"("tick_upper":"1","amount":"0x3e8","token_id":"lp-1"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<RawUniswapV3Action>(c.json), c.expected) << c.json;
}

// Besides the wording, the rows fix which fault is told first. A repeated `name` is reported
// before the missing `args`, and an empty raw_mint lacks `amount` before its ticks, though the
// written form puts the ticks first.
TEST(RawActionTest, ReadingErrors) {
  // A complete set of arguments that reads by itself, so in the rows built on it the piece
  // appended after it is the only fault.
  const std::string mint_args = R"("tick_lower":0,"tick_upper":1,"amount":1)";
  // A value of the wrong JSON type, such as true or null, matches no variant of the number parser,
  // while a number or string of the wrong value is "Invalid number". That covers 1000.0, which is
  // whole but written as a fraction, 8388608, one past the largest 24-bit tick, and 2^128, one
  // past the largest amount. An address drops a leading "0x" but not "0X", whose two characters
  // then count towards its length. A repeated `from` is refused even when both are null.
  const ActionCase cases[] = {
      {"5", "invalid type: integer `5`, expected adjacently tagged enum RawUniswapV3Action"},
      {R"({"args":{}})", "missing field `name`"},
      {R"({"name":"raw_burn"})", "missing field `args`"},
      {R"({"name":"raw_burn","name":"raw_burn"})", "duplicate field `name`"},
      {R"({"name":"raw_mint","args":{)" + mint_args + R"(},"args":{}})", "duplicate field `args`"},
      {R"({"name":"Raw_Mint","args":{}})",
       "unknown variant `Raw_Mint`, expected one of `raw_mint`, `raw_burn`, `raw_swap`, `raw_collect`"},
      {R"({"name":"mint","args":{}})",
       "unknown variant `mint`, expected one of `raw_mint`, `raw_burn`, `raw_swap`, `raw_collect`"},
      {R"({"name":4,"args":{}})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"name":"raw_mint","args":[]})",
       "invalid type: sequence, expected struct variant RawUniswapV3Action::RawMint"},
      {R"({"name":"raw_collect","args":1})",
       "invalid type: integer `1`, expected struct variant RawUniswapV3Action::RawCollect"},
      {R"({"name":"raw_mint","args":{}})", "missing field `amount`"},
      {R"({"name":"raw_burn","args":{"amount":1}})", "missing field `tick_lower`"},
      {R"({"name":"raw_burn","args":{"amount":1,"tick_lower":1}})", "missing field `tick_upper`"},
      {R"({"name":"raw_swap","args":{}})", "missing field `zero_for_one`"},
      {R"({"name":"raw_swap","args":{"zero_for_one":true}})", "missing field `amount_specified`"},
      {R"({"name":"raw_collect","args":{"tick_lower":1,"tick_upper":2,"amount_1_requested":1}})",
       "missing field `amount_0_requested`"},
      {R"({"name":"raw_mint","args":{)" + mint_args + R"(,"amount":2}})", "duplicate field `amount`"},
      {R"({"name":"raw_mint","args":{)" + mint_args + R"(,"tick_lower":2}})", "duplicate field `tick_lower`"},
      {R"({"name":"raw_swap","args":{"zero_for_one":1,"amount_specified":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":true}})",
       "data did not match any variant of untagged enum IntParser"},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":null}})",
       "data did not match any variant of untagged enum UintParser"},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":1000.0}})", "Invalid number: 1000.0"},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":-1}})", "Invalid number: -1"},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":"-1"}})", "Invalid number: -1"},
      {R"({"name":"raw_mint","args":{"tick_lower":8388608,"tick_upper":1,"amount":1}})", "Invalid number: 8388608"},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":"340282366920938463463374607431768211456"}})",
       "Invalid number: 340282366920938463463374607431768211456"},
      {R"({"name":"raw_burn","args":{)" + mint_args + R"(,"from":"0X0000000000000000000000000000000000000001"}})",
       "invalid string length"},
      {R"({"name":"raw_burn","args":{)" + mint_args + R"(,"from":"0x123"}})", "odd number of digits"},
      {R"({"name":"raw_burn","args":{)" + mint_args + R"(,"from":null,"from":null}})", "duplicate field `from`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<RawUniswapV3Action>(c.json), c.expected) << c.json;
  // The largest liquidity reads; a missing limit and label stay absent.
  auto max = ks::from_json<RawUniswapV3Action>(
      R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":"340282366920938463463374607431768211455"}})");
  // Stops the test here on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(max);
  // All 128 bits set is 2^128 - 1, one less than the amount refused in the table above.
  EXPECT_EQ(std::get<RawMint>(max->op).amount.value, ~kvq::wideint::u128{0});
}

// In the packed text \x82 and \x83 open maps of two and three entries, \xa4 and \xa8 strings of
// four and eight characters, and \xc3 is true. The literals are split before "args" and "7"
// because a hex escape takes every hex digit that follows it: "\xa4args" would swallow the a.
TEST(RawActionTest, SwapKeysMayBeIndicesInBinaryForms) {
  // {2: "7", 7: "x", 1: true}: key 2 names amount_specified, key 7 is skipped.
  const std::string packed =
      "\x82\xa4name\xa8raw_swap\xa4"
      "args\x83\x02\xa1"
      "7\x07\xa1x\x01\xc3"s;
  auto swap = ks::from_msgpack<RawUniswapV3Action>(packed);
  ASSERT_TRUE(swap) << swap.error().text();
  EXPECT_EQ(std::get<RawSwap>(swap->op).amount_specified.value, kvq::wideint::I256(7));
  // A map of one entry whose key is the boolean true. An index that names no field is skipped, but
  // a key that is neither a name nor an index is an error.
  const std::string bad_key =
      "\x82\xa4name\xa8raw_swap\xa4"
      "args\x81\xc3\x01"s;
  EXPECT_EQ(ks::from_msgpack<RawUniswapV3Action>(bad_key).error().message(),
            "invalid type: boolean `true`, expected field identifier");
}

// With human_readable off, the address and the price limit become byte strings of a fixed 20 bytes
// instead of hex text, while amount_specified remains decimal text.
TEST(RawActionTest, BinaryFormCarriesAddressAndLimitAsBytes) {
  auto swap = ks::from_json<RawUniswapV3Action>(
      R"({"name":"raw_swap","args":{"from":"0x00000000000000000000000000000000000000ff","zero_for_one":true,)"
      R"("amount_specified":1,"sqrt_price_limit_x96":"0x0102"}})");
  ASSERT_TRUE(swap);
  // Writing to a value tree rather than to packed text lets the kind of each field be checked
  // directly.
  const ks::Value v = ks::write_value(*swap, ks::WriteContext{.human_readable = false});
  const ks::Value& args = *v.find("args");
  // The zeros are made by count, since a literal turned into a string would end at its first zero
  // byte.
  const std::string from = std::string(19, '\0') + "\xff";
  EXPECT_EQ(args.find("from")->kind(), ks::Kind::Bytes);
  EXPECT_EQ(args.find("from")->as_text(), from);
  // The limit 0x0102 is padded on the left to its full width, most significant byte first: 18 zero
  // bytes, then 01 and 02.
  const std::string limit = std::string(18, '\0') + "\x01\x02";
  EXPECT_EQ(args.find("sqrt_price_limit_x96")->as_text(), limit);
  EXPECT_EQ(args.find("amount_specified")->as_text(), "1");
  // Here `from` is a byte string (\xc4) of length 2 where an address needs 20. The `s` suffix
  // keeps the whole literal, which has a zero byte inside it.
  auto wrong_size = ks::from_msgpack<RawUniswapV3Action>(
      "\x82\xa4name\xa8raw_swap\xa4"
      "args\x83\xa4"
      "from\xc4\x02\x00\x01\xac"
      "zero_for_one\xc3\xb0"
      "amount_specified\x01"s);
  ASSERT_FALSE(wrong_size);
  EXPECT_EQ(wrong_size.error().message(), "could not convert slice to array");
}

// A user-level action may carry the keys of several forms at once. The reader takes the first
// form, in a fixed order, whose keys are all present and readable, and the writer puts out that
// form alone, so the order of the keys in the document does not matter.
TEST(UserActionTest, WrittenFormsReadBackEqual) {
  // In the second row tick_lower has no partner, so the price pair is taken. A burn whose `amount`
  // is "bad" falls through to its amount_ratio, and a collect with amount0 alone falls through to
  // its two ratios. Decimals keep their trailing zeros, as in "2200.50". Reading sets no range
  // either: a ratio of 2, a negative minimum and NaN all pass.
  const ActionCase cases[] = {
      // Tick pair wins over the price pair; "amount" wins over "amount0"; unknown keys go.
      {R"({"args":{"tick_lower":-60,"tick_upper":60,"price_lower":1,"price_upper":2,"amount":10,"amount0":"x",)"
       R"("zzz":1},"name":"mint"})",
       R"({"name":"mint","args":{"tick_lower":"-60","tick_upper":"60","amount":"10"}})"},
      {R"({"name":"mint","args":{"tick_lower":1,"price_lower":"1800","price_upper":"2200.50","amount0":1.5,)"
       R"("amount1":2,"amount0_desired":1,"amount1_desired":1,"amount0_min":0,"amount1_min":0,"token_id":"a"}})",
       R"({"name":"mint","args":{"price_lower":"1800","price_upper":"2200.50","amount0":"1.5","token_id":"a"}})"},
      {R"({"name":"mint","args":{"from":null,"tick_lower":0,"tick_upper":1,"amount0_desired":"1_000.5",)"
       R"("amount1_desired":"1e3","amount0_min":"nan","amount1_min":"-0.10"}})",
       R"({"name":"mint","args":{"tick_lower":"0","tick_upper":"1","amount0_desired":"1000.5",)"
       R"("amount1_desired":"1000","amount0_min":"NaN","amount1_min":"-0.10"}})"},
      {R"({"name":"burn","args":{"tick_lower":0,"tick_upper":1,"amount":"bad","amount_ratio":"0.5"}})",
       R"({"name":"burn","args":{"tick_lower":"0","tick_upper":"1","amount_ratio":"0.5"}})"},
      {R"({"name":"burn","args":{"tick_lower":0,"tick_upper":1,"amount1":3,"amount_ratio":"0.5","token_id":"t"}})",
       R"({"name":"burn","args":{"tick_lower":"0","tick_upper":"1","amount1":"3"}})"},
      {R"({"name":"swap","args":{"amount1_out":1,"amount0_in":"2","price_limit":"1.50","sqrt_price_limit_x96":5}})",
       R"({"name":"swap","args":{"price_limit":"1.50","amount0_in":"2"}})"},
      {R"({"name":"swap","args":{"from":"0x0000000000000000000000000000000000000001","amount1_out":1,)"
       R"("sqrt_price_limit_x96":"0x1e5"}})",
       R"({"name":"swap","args":{"from":"0x0000000000000000000000000000000000000001",)"
       R"("sqrt_price_limit_x96":"0x1e5","amount1_out":"1"}})"},
      {R"({"name":"swap","args":{"amount0_out":"NAN"}})", R"({"name":"swap","args":{"amount0_out":"NaN"}})"},
      {R"({"name":"collect","args":{"tick_lower":0,"tick_upper":1,"amount0":1,"amount1":2,"amount_ratio_0":1,)"
       R"("amount_ratio_1":1}})",
       R"({"name":"collect","args":{"tick_lower":"0","tick_upper":"1","amount0":"1","amount1":"2"}})"},
      {R"(["collect",{"tick_lower":0,"tick_upper":1,"amount0":1,"amount_ratio_0":0.25,"amount_ratio_1":2}])",
       R"({"name":"collect","args":{"tick_lower":"0","tick_upper":"1","amount_ratio_0":"0.25",)"
       R"("amount_ratio_1":"2"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<PyUniswapV3Action>(c.json), c.expected) << c.json;
}

// When no form fits, the error names only the enum that was tried, not the key at fault. So a tick
// of 8388608, or amount0_in given twice, gets the general text here, where a raw action would say
// "Invalid number" or "duplicate field".
TEST(UserActionTest, ReadingErrors) {
  // The limits are stricter than the forms: price_limit is refused when null, and a bad one is
  // reported ahead of a bad amount. User amounts are decimals, so the "0x10" that a raw amount
  // would accept matches nothing. A price_lower beside a tick_upper makes no pair.
  const ActionCase cases[] = {
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum PyUniswapV3Action"},
      {"[]", "invalid length 0, expected adjacently tagged enum PyUniswapV3Action"},
      {R"(["mint"])", "invalid length 1, expected adjacently tagged enum PyUniswapV3Action"},
      {R"({"name":"collect"})", "missing field `args`"},
      {R"({"args":{}})", "missing field `name`"},
      {R"({"name":"Mint","args":{}})", "unknown variant `Mint`, expected one of `mint`, `burn`, `swap`, `collect`"},
      {R"({"name":4,"args":{}})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"name":null,"args":{}})", "invalid type: null, expected variant identifier"},
      {R"({"name":"swap","args":"x"})", "invalid type: string \"x\", expected struct variant PyUniswapV3Action::Swap"},
      {R"({"name":"mint","args":{"token_id":"a","token_id":"b"}})", "duplicate field `token_id`"},
      {R"({"name":"mint","args":{"from":"0xzz00000000000000000000000000000000000000"}})",
       "invalid character z at position 0"},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":1,"amount0_desired":1,"amount1_desired":1,)"
       R"("amount1_min":0}})",
       "data did not match any variant of untagged enum PyUniswapV3MintAmount"},
      {R"({"name":"mint","args":{"price_lower":1,"tick_upper":1,"amount":1}})",
       "data did not match any variant of untagged enum PyUniswapV3Ticks"},
      {R"({"name":"mint","args":{"tick_lower":8388608,"tick_upper":1,"amount":1}})",
       "data did not match any variant of untagged enum PyUniswapV3Ticks"},
      {R"({"name":"burn","args":{"tick_lower":0}})",
       "data did not match any variant of untagged enum PyUniswapV3Ticks"},
      {R"({"name":"burn","args":{"tick_lower":0,"tick_upper":1,"amount":"0x10"}})",
       "data did not match any variant of untagged enum PyUniswapV3BurnAmount"},
      {R"({"name":"collect","args":{"tick_lower":0,"tick_upper":1,"amount0":1}})",
       "data did not match any variant of untagged enum PyUniswapV3CollectAmount"},
      {R"({"name":"swap","args":{"amount0_in":true}})",
       "data did not match any variant of untagged enum PyUniswapV3SwapAmount"},
      {R"({"name":"swap","args":{"amount0_in":1,"amount0_in":2}})",
       "data did not match any variant of untagged enum PyUniswapV3SwapAmount"},
      {R"({"name":"swap","args":{"price_limit":null,"amount0_in":1}})",
       "invalid type: null, expected a Decimal type representing a fixed-point number"},
      {R"({"name":"swap","args":{"price_limit":"abc","amount0_in":true}})",
       "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
      {R"({"name":"swap","args":{"sqrt_price_limit_x96":[],"amount0_in":1}})",
       "data did not match any variant of untagged enum UintParser"},
      {R"({"name":"swap","args":{"sqrt_price_limit_x96":"0x10000000000000000000000000000000000000000"}})",
       "Invalid number: 0x10000000000000000000000000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<PyUniswapV3Action>(c.json), c.expected) << c.json;
}

// The raw reading is tried first and the user-level one only when it fails; index 0 of the result
// is raw and 1 is user-level. The names of the two sets do not overlap, so "burn" can only end in
// the second. When both fail, the cause is lost: 1e40 is beyond 128 bits, yet the error says only
// that no variant matched.
TEST(UserOrRawTest, RawFirstThenUserLevel) {
  auto read = [](std::string_view json) {
    ks::JsonReader r(json);
    return read_user_or_raw(r);
  };
  auto raw = read(R"({"name":"raw_burn","args":{"tick_lower":0,"tick_upper":1,"amount":1}})");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->index(), 0U);
  auto user = read(R"({"name":"burn","args":{"tick_lower":0,"tick_upper":1,"amount":1}})");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->index(), 1U);
  EXPECT_EQ(read(R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":"1e40"}})").error().message(),
            "data did not match any variant of untagged enum UserOrRaw");
}

// The outer key names the payload's type, so a read through the base pointer knows which reader to
// use. With no second form to fall back on, the 1e40 at the end keeps its own "Invalid number"
// text, unlike in the test above. Registration comes before the first such read.
TEST(ActionPayloadTest, TaggedPayloadsTravelThroughTheRegistry) {
  register_action_payloads();
  // Both texts are already in the writer's own spelling, ticks quoted and the raw amount in hex,
  // so the output can be compared with the input character for character.
  const std::string cases[] = {
      R"({"PyUniswapV3Action":{"name":"swap","args":{"amount0_in":"1.50"}}})",
      R"({"RawUniswapV3Action":{"name":"raw_burn","args":{"tick_lower":"0","tick_upper":"1","amount":"0x1"}}})",
  };
  for (const auto& json : cases) {
    auto payload = ks::from_json<kvq::sim::TxRequestPayloadPtr>(json);
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ(*ks::to_json(*payload), json);
    // A copy made through the base pointer has to keep its concrete type, which the tag in its
    // writing shows.
    auto copy = (*payload)->clone();
    EXPECT_EQ(*ks::to_json(copy), json);
    // The payload's body can be had as a JSON value or through write_body, and the two must give
    // the same text.
    EXPECT_EQ(ks::write_json(*(*payload)->json_value()).value(), *ks::to_json((*payload)->write_body({})));
  }
  auto user = ks::from_json<kvq::sim::TxRequestPayloadPtr>(cases[0]);
  // as<T>() serves as the type test: it gives null when the payload is of the other type.
  ASSERT_NE((*user)->as<UserActionPayload>(), nullptr);
  EXPECT_EQ((*user)->as<RawActionPayload>(), nullptr);
  EXPECT_EQ((*user)->debug_text(), "Swap { from: None, limit: None, amount: Amount0In({ amount0_in: Normal(1.50) }) }");
  auto raw = ks::from_json<kvq::sim::TxRequestPayloadPtr>(cases[1]);
  // The debug text shows the amount in decimal, 1, where the JSON form has "0x1".
  EXPECT_EQ((*raw)->debug_text(),
            "RawBurn { from: None, tick: PrefixTick { tick_lower: 0, tick_upper: 1 }, amount: 1 }");
  // The reader's own errors reach the caller on this path.
  EXPECT_EQ(ks::from_json<kvq::sim::TxRequestPayloadPtr>(
                R"({"RawUniswapV3Action":{"name":"raw_mint","args":{"tick_lower":0,"tick_upper":1,"amount":"1e40"}}})")
                .error()
                .message(),
            "Invalid number: 1e40");
}

}  // namespace
