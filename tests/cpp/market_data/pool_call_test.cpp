/*
 * Checks how JSON is read into typed pool calls, from the whole call down to its single values.
 * The first tests read complete calls through from_json_value, as an object or as a two-element
 * array, and compare the result or the exact error text. One test checks that from_name_and_data
 * agrees with the object form. The rest call the value readers for ticks, signed and unsigned
 * amounts, the swap direction and recipients directly, with tables that sit on the limits of each
 * range.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call_values.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::market_data {
namespace {

using Call = UniswapV3PoolCall;

// Parses the text with sorted objects and reads a call from it. The "bad fixture: " prefix
// separates a mistake in the test's own JSON from a refusal by the reader under test.
std::expected<Call, std::string> read_typed_call(std::string_view json) {
  auto value = serial::read_json(json, {.sort_objects = true});
  if (!value) return std::unexpected("bad fixture: " + value.error().text());
  auto call = Call::from_json_value(std::move(*value));
  if (!call) return std::unexpected(call.error().text());
  return *call;
}

// Success becomes the word "read", so a malformed call that is wrongly accepted shows up as a
// plain text mismatch.
std::string typed_call_error(std::string_view json) {
  auto call = read_typed_call(json);
  return call ? "read" : call.error();
}

core::EthAddr filled_address(std::uint8_t byte) {
  core::EthAddr::Bytes b{};
  b.fill(byte);
  return core::EthAddr(b);
}

// Inverting zero sets each bit, giving 2^128 - 1, or 340282366920938463463374607431768211455.
const wideint::u128 kTypedU128Max = ~wideint::u128{0};

TEST(PoolCall, ReadsEachVariantInBothForms) {
  // The expected value is built field by field. The fixture mixes texts and plain numbers, as
  // tickLower and tickUpper show, and both must read alike.
  Call::Mint mint;
  mint.amount = 5;
  mint.tick_lower = wideint::I24(-887272);
  mint.tick_upper = wideint::I24(887272);
  mint.recipient = filled_address(0xab);
  const std::string mint_data =
      R"({"recipient": "0xabababababababababababababababababababab", "amount": "5", "tickLower": "-887272", "tickUpper": 887272})";
  // Four spellings of one call: an object, an object with data before name and an unknown member,
  // a two-element array, and a name written as a map with a single null member.
  for (const std::string& json :
       {R"({"name": "Mint", "data": )" + mint_data + "}",
        R"({"data": )" + mint_data + R"(, "name": "mint", "other": [1]})", R"(["Mint", )" + mint_data + "]",
        R"({"name": {"Mint": null}, "data": )" + mint_data + "}"})
    EXPECT_EQ(read_typed_call(json), Call{mint}) << json;

  // The recipient is left unset here, since burn data may omit it; the next read supplies one.
  Call::Burn burn;
  burn.amount = 5;
  burn.tick_lower = wideint::I24(-10);
  burn.tick_upper = wideint::I24(10);
  EXPECT_EQ(read_typed_call(R"({"name": "Burn", "data": {"tickLower": "-10", "tickUpper": "10", "amount": "5"}})"),
            Call{burn});
  // The fixture gives this address without a 0x prefix, which is accepted as well.
  burn.recipient = filled_address(0x01);
  EXPECT_EQ(read_typed_call(R"({"name": "burn", "data": {"tickLower": -10, "tickUpper": 10, "amount": 5,
                     "recipient": "0101010101010101010101010101010101010101"}})"),
            Call{burn});

  // An explicit null recipient reads the same as an absent one, and the number 1 stands for true.
  Call::Swap swap;
  swap.amount_specified = -wideint::I256(1000);
  swap.zero_for_one = true;
  swap.sqrt_price_limit_x96 = wideint::U256(4295128740ULL);
  EXPECT_EQ(read_typed_call(R"(["swap", {"amountSpecified": "-1000", "zeroForOne": 1, "sqrtPriceLimitX96": "4295128740",
                              "recipient": null}])"),
            Call{swap});

  // The text for amount0Requested is 2^128, one above the largest u128, and the expected value is
  // that largest u128, so too large an amount is clamped here. deserialize_u128 refuses the same
  // text further down. The ticks wrap: 16777215 - 16777216 = -1 and 8388608 - 16777216 = -8388608.
  // That leaves the lower tick above the upper one, so reading a call doesn't enforce their order.
  Call::Collect collect;
  collect.amount0_requested = kTypedU128Max;
  collect.amount1_requested = 7;
  collect.tick_lower = wideint::I24(-1);
  collect.tick_upper = wideint::I24(-8388608);
  EXPECT_EQ(
      read_typed_call(R"({"name": "Collect", "data": {"amount0Requested": "340282366920938463463374607431768211456",
                     "amount1Requested": "0x7", "tickLower": 16777215, "tickUpper": 8388608}})"),
      Call{collect});
}

TEST(PoolCall, RefusesMalformedCallsWithTheirTexts) {
  // One error is reported for each call: empty Mint data lacks the ticks too, yet the message
  // names amount. The array form needs exactly two elements, with different messages for too few
  // and too many. A wrong name is also described differently by form, as "string or map" in an
  // object and "variant identifier" in an array.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": "MINT", "data": {}})",
       "unknown variant `MINT`, expected one of `Mint`, `mint`, `Burn`, `burn`, `Swap`, `swap`, `Collect`, `collect`"},
      {R"({"name": 3, "data": {}})", "invalid type: integer `3`, expected string or map"},
      {R"({"name": "Mint"})", "missing field `data`"},
      {R"({"data": {}})", "missing field `name`"},
      {R"({"name": "Mint", "data": {"tickLower": 1, "tickUpper": 2}})", "missing field `amount`"},
      {R"({"name": "Mint", "data": {}})", "missing field `amount`"},
      {R"({"name": "Collect", "data": {"tickLower": 1, "tickUpper": 2}})", "missing field `amount0Requested`"},
      {R"({"name": "Swap", "data": {"recipient": null}})", "missing field `amountSpecified`"},
      {R"({"name": "Swap", "data": [1, 2]})",
       "invalid type: sequence, expected struct variant UniswapV3PoolCall::Swap"},
      {R"({"name": "Burn", "data": "{}"})",
       R"(invalid type: string "{}", expected struct variant UniswapV3PoolCall::Burn)"},
      {R"(["Swap"])", "invalid length 1, expected adjacently tagged enum UniswapV3PoolCall"},
      {R"([])", "invalid length 0, expected adjacently tagged enum UniswapV3PoolCall"},
      {R"(["Burn", {"amount": 1, "tickLower": 1, "tickUpper": 2}, 0])",
       "invalid length 3, expected fewer elements in array"},
      {R"([1, {}])", "invalid type: integer `1`, expected variant identifier"},
      {R"("Mint")", R"(invalid type: string "Mint", expected adjacently tagged enum UniswapV3PoolCall)"},
      {R"(null)", "invalid type: null, expected adjacently tagged enum UniswapV3PoolCall"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(typed_call_error(json), expected) << json;
}

TEST(PoolCall, ADuplicateMemberIsRefused) {
  // Sorted objects keep the last duplicate, so the document-order form shows them.
  auto twice = serial::read_json(R"({"name": "Mint", "name": "Burn", "data": {}})");
  // The dereference below needs a parsed value: plain JSON parsing has to accept duplicates so
  // that the call reader is the one to refuse them.
  ASSERT_TRUE(twice);
  // The data is empty as well, but the repeated name is what gets reported.
  EXPECT_EQ(Call::from_json_value(std::move(*twice)).error().text(), "duplicate field `name`");
  auto amount_twice =
      serial::read_json(R"({"name": "Mint", "data": {"amount": 1, "amount": 2, "tickLower": 0, "tickUpper": 1}})");
  ASSERT_TRUE(amount_twice);
  // The same rule holds one level down, inside the arguments.
  EXPECT_EQ(Call::from_json_value(std::move(*amount_twice)).error().text(), "duplicate field `amount`");
}

// A recorded row holds the name and the arguments apart; read so, they give what the
// object form gives, the errors' texts included.
TEST(PoolCall, ARowsNameAndDataReadAsTheObjectForm) {
  // The first four rows are readable calls, one of each variant. The last three fail in different
  // places: the name, a missing field, and data that isn't an object.
  const std::pair<const char*, const char*> rows[] = {
      {"mint", R"({"recipient": "0xabababababababababababababababababababab", "amount": "5", "tickLower": -6,
                   "tickUpper": 6})"},
      {"Burn", R"({"amount": 5, "tickLower": -10, "tickUpper": 10})"},
      {"swap", R"({"amountSpecified": "-7", "zeroForOne": 1, "sqrtPriceLimitX96": "4295128740"})"},
      {"collect", R"({"amount0Requested": 1, "amount1Requested": 2, "tickLower": 1, "tickUpper": 2})"},
      {"MINT", "{}"},
      {"Mint", R"({"tickLower": 1, "tickUpper": 2})"},
      {"Burn", R"("{}")"},
  };
  // Reduces a result to comparable text, so that two failures can be matched by message and a
  // success never equals a failure.
  const auto text = [](const std::expected<Call, serial::Error>& call) {
    return call ? std::string("read") : call.error().text();
  };
  for (const auto& [name, data] : rows) {
    // Adds the row's name to any failure below, as the checks themselves don't print it.
    SCOPED_TRACE(name);
    auto arguments = serial::read_json(data, {.sort_objects = true});
    ASSERT_TRUE(arguments);
    // Rebuilds by hand the object that the separate name and arguments stand for, so both readers
    // start from the same parsed data.
    auto object = serial::Value::object();
    object.insert("name", serial::Value::text(name));
    // The arguments are passed here without a move because from_name_and_data reads them again
    // below.
    object.insert("data", *arguments);
    const auto whole = Call::from_json_value(std::move(object));
    const auto apart = Call::from_name_and_data(name, *arguments);
    EXPECT_EQ(text(apart), text(whole));
    // Equal texts say no more than that both were read, so the values need a comparison of their
    // own. It is made only when both results hold a call.
    if (whole && apart) {
      EXPECT_EQ(*apart, *whole);
    }
  }
}

// Reads one tick and gives its decimal value or the error text. The parsed JSON is dereferenced
// unchecked, so each fixture must be valid JSON, even where the tick is not.
std::string tick_read(std::string_view json) {
  auto v = serial::read_json(json);
  auto t = deserialize_i24(*v);
  return t ? std::to_string(t->value()) : t.error().text();
}

TEST(PoolCallValues, TicksNarrowASigned256BitValue) {
  // Accepted numbers run from -8388608 to 16777215: the signed 24-bit range plus the upper half of
  // the unsigned one, which wraps, so 16777215 becomes -1. One step outside gives the overflow or
  // underflow text. In strings a base prefix, underscores and a plus sign are allowed, and an
  // empty text or a lone minus reads as 0. A letter is taken as a digit first, hence "digit 10"
  // for the a in 12a.
  const std::pair<const char*, const char*> cases[] = {
      {"-887272", "-887272"},
      {R"("-887272")", "-887272"},
      {"16777215", "-1"},
      {"8388608", "-8388608"},
      {"8388607", "8388607"},
      {"-8388608", "-8388608"},
      {"16777216", "Invalid overflow value for I24"},
      {"-8388609", "Invalid underflow value for I24"},
      {R"("0x10")", "16"},
      {R"("1_000")", "1000"},
      {R"("+5")", "5"},
      {R"("")", "0"},
      {R"("-")", "0"},
      {"1.0", "invalid type: floating point `1.0`, expected a 256 bit signed integer"},
      {"true", "invalid type: boolean `true`, expected a 256 bit signed integer"},
      {"null", "invalid type: null, expected a 256 bit signed integer"},
      {R"("12a")", "digit 10 is out of range for base 10"},
      {R"("0b102")", "digit 2 is out of range for base 2"},
      {R"("1.5")", "invalid digit: ."},
      {R"("0xg")", "digit 16 is out of range for base 16"},
      {R"("99999999999999999999999999999999999999999999999999999999999999999999999999999999")",
       "the value is too large to fit the target type"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(tick_read(json), expected) << json;
}

TEST(PoolCallValues, SignedTextGrammarAtTheEdges) {
  // The magnitude and the sign fail separately. 2^255 fits 256 bits but not the positive signed
  // range, while -2^255 is the smallest value and is accepted. A magnitude of 2^256 is already too
  // large before the sign matters. The prefix follows the sign and may be upper-case, and an
  // underscore may come right after it, so -0X_ff is -255; 0o17 is 8 + 7 = 15.
  const std::pair<const char*, const char*> cases[] = {
      {"-57896044618658097711785492504343953926634992332820282019728792003956564819968",
       "-57896044618658097711785492504343953926634992332820282019728792003956564819968"},
      {"57896044618658097711785492504343953926634992332820282019728792003956564819968",
       "number does not fit in the integer size"},
      {"-115792089237316195423570985008687907853269984665640564039457584007913129639936",
       "the value is too large to fit the target type"},
      {"-0X_ff", "-255"},
      {"0o17", "15"},
  };
  for (const auto& [text, expected] : cases) {
    auto v = parse_i256_text(text);
    EXPECT_EQ(v ? to_string(*v) : v.error(), expected) << text;
  }
}

// Picks the 256-bit or the 128-bit reader by the wide flag. The narrow result is widened to U256
// only so that both print through the same to_string.
std::string amount_read(std::string_view json, bool wide) {
  auto v = serial::read_json(json);
  if (wide) {
    auto a = deserialize_u256(*v);
    return a ? to_string(*a) : a.error().text();
  }
  auto a = deserialize_u128(*v);
  return a ? to_string(wideint::U256::from_u128(*a)) : a.error().text();
}

TEST(PoolCallValues, UnsignedAmountsFollowTheHexStringRule) {
  // The value 2^128 appears twice, refused by the narrow reader and accepted by the wide one. A
  // negative JSON number is an invalid type, whereas "-5" as text is an invalid value, since
  // strings are an accepted type. The 18446744073709551615 row is 2^64 - 1, the largest unsigned
  // 64-bit number.
  const struct {
    const char* json;
    bool wide;
    const char* expected;
  } cases[] = {
      {"5", false, "5"},
      {R"("5")", false, "5"},
      {R"("0x5")", false, "5"},
      {R"("0b101")", false, "5"},
      {R"("0x0")", false, "0"},
      {R"("")", false, "0"},
      {"18446744073709551615", false, "18446744073709551615"},
      {R"("340282366920938463463374607431768211455")", false, "340282366920938463463374607431768211455"},
      {R"("340282366920938463463374607431768211456")", false,
       R"(invalid value: string "340282366920938463463374607431768211456", expected a 16 byte hex string)"},
      {R"("340282366920938463463374607431768211456")", true, "340282366920938463463374607431768211456"},
      {"-5", false, "invalid type: integer `-5`, expected a 16 byte hex string"},
      {"-1", true, "invalid type: integer `-1`, expected a 32 byte hex string"},
      {"5.0", false, "invalid type: floating point `5.0`, expected a 16 byte hex string"},
      {R"("-5")", false, R"(invalid value: string "-5", expected a 16 byte hex string)"},
      {R"("abc")", true, R"(invalid value: string "abc", expected a 32 byte hex string)"},
      {"[]", false, "invalid type: sequence, expected a 16 byte hex string"},
      {"null", true, "invalid type: null, expected a 32 byte hex string"},
  };
  for (const auto& c : cases) EXPECT_EQ(amount_read(c.json, c.wide), c.expected) << c.json;
}

TEST(PoolCallValues, ZeroForOneIsABooleanOrZeroOrOne) {
  // There are two kinds of refusal. The numbers 2 and 255 are read as small integers and then
  // rejected for their value; 256, -1, texts, null and floats match no accepted form at all. The
  // string "1" is therefore refused although the number 1 means true.
  const std::pair<const char*, const char*> cases[] = {
      {"true", "true"},
      {"false", "false"},
      {"1", "true"},
      {"0", "false"},
      {"2", "Invalid value for zero_for_one: must be 0 or 1"},
      {"255", "Invalid value for zero_for_one: must be 0 or 1"},
      {"256", "data did not match any variant of untagged enum ZeroForOneHelper"},
      {"-1", "data did not match any variant of untagged enum ZeroForOneHelper"},
      {R"("1")", "data did not match any variant of untagged enum ZeroForOneHelper"},
      {"null", "data did not match any variant of untagged enum ZeroForOneHelper"},
      {"1.0", "data did not match any variant of untagged enum ZeroForOneHelper"},
  };
  for (const auto& [json, expected] : cases) {
    auto v = serial::read_json(json);
    auto b = deserialize_zero_for_one(*v);
    // The outer choice separates a value from an error and the inner one prints the boolean.
    // Testing b alone would tell just that the read succeeded.
    EXPECT_EQ(b ? (*b ? "true" : "false") : b.error().text(), expected) << json;
  }
}

TEST(PoolCallValues, RecipientsTakeTheHexReaderForms) {
  // A lower-case 0x may be left out, but 0X isn't taken as a prefix, so its two characters count
  // towards the length. Digits may be in either case and print in lower case. An array must hold
  // exactly 20 bytes, and 171 is 0xab, so the array of twenty gives the same address as the first
  // row.
  const std::pair<const char*, const char*> cases[] = {
      {R"("0xABababababababababababababababababababab")", "0xabababababababababababababababababababab"},
      {R"("abababababababababababababababababababab")", "0xabababababababababababababababababababab"},
      {"null", "none"},
      {R"("0Xabababababababababababababababababababab")", "invalid string length"},
      {R"("0xababababababababababababababababababab")", "invalid string length"},
      {R"("0xabababababababababababababababababababa")", "odd number of digits"},
      {R"("0xababababababababababababababababababgbab")", "invalid character 'g' at position 36"},
      {"[1,2,3]", "invalid length 3, expected exactly 20 bytes"},
      {"[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]", "invalid length 21, expected exactly 20 bytes"},
      {"[171,171,171,171,171,171,171,171,171,171,171,171,171,171,171,171,171,171,171,171]",
       "0xabababababababababababababababababababab"},
      {"7",
       "invalid type: integer `7`, expected 20 bytes, represented as a hex string of length 40, an array of u8, "
       "or raw bytes"},
  };
  for (const auto& [json, expected] : cases) {
    auto v = serial::read_json(json);
    auto r = deserialize_recipient(*v);
    // There are three outcomes: an error, a successful read without a recipient for null, and an
    // address. Both layers must be tested before the address is printed.
    EXPECT_EQ(r ? (*r ? (*r)->to_string() : "none") : r.error().text(), expected) << json;
  }
}

}  // namespace
}  // namespace kvq::market_data
