/*
 * Checks how the keys of a serialized pool call are recognised. A variant name is matched against
 * a fixed list of texts, and an argument key is looked up in a table that gives a field position
 * or Ignore. Keys may also come as bytes or as unsigned positions; other kinds of value are
 * refused with a message.
 */
#include <gtest/gtest.h>

#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call_keys.hpp"

namespace kvq::market_data {
namespace {

using F = ArgumentField;

TEST(PoolCallKeys, NamesAreTheEightExactTexts) {
  // Each variant has two spellings, capitalised and lower-case, and both give the same value.
  const std::pair<const char*, PoolCallVariant> accepted[] = {
      {"Mint", PoolCallVariant::Mint},       {"mint", PoolCallVariant::Mint},      {"Burn", PoolCallVariant::Burn},
      {"burn", PoolCallVariant::Burn},       {"Swap", PoolCallVariant::Swap},      {"swap", PoolCallVariant::Swap},
      {"Collect", PoolCallVariant::Collect}, {"collect", PoolCallVariant::Collect}};
  for (const auto& [name, variant] : accepted) EXPECT_EQ(pool_call_variant(name), variant) << name;
  // Matching doesn't fold case, trim blanks or accept a prefix. The message quotes the refused
  // text as it came, even when it is empty.
  for (const char* refused : {"MINT", "Mints", "", " mint"}) {
    auto v = pool_call_variant(refused);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), std::string("unknown variant `") + refused +
                                       "`, expected one of `Mint`, `mint`, `Burn`, `burn`, `Swap`, `swap`, "
                                       "`Collect`, `collect`");
  }
}

TEST(PoolCallKeys, TablesMatchWholeKeysExactly) {
  // A key table is called like a function, so both can share one list. A position means different
  // things in each: Field1 is amount for position calls but amountSpecified for swaps. A key known
  // to the other table, such as zeroForOne among position calls, is ignored and not refused.
  const struct {
    KeyTable table;
    const char* key;
    F field;
  } cases[] = {
      {position_call_key, "recipient", F::Field0},
      {position_call_key, "amount", F::Field1},
      {position_call_key, "tickLower", F::Field2},
      {position_call_key, "tickUpper", F::Field3},
      {position_call_key, "Recipient", F::Ignore},
      {position_call_key, "tick_lower", F::Ignore},
      {position_call_key, "amount0", F::Ignore},
      {position_call_key, "recipients", F::Ignore},
      {position_call_key, "amountSpecified", F::Ignore},
      {position_call_key, "zeroForOne", F::Ignore},
      {position_call_key, "sender", F::Ignore},
      {swap_key, "recipient", F::Field0},
      {swap_key, "amountSpecified", F::Field1},
      {swap_key, "zeroForOne", F::Field2},
      {swap_key, "sqrtPriceLimitX96", F::Field3},
      {swap_key, "amount", F::Ignore},
      {swap_key, "tickLower", F::Ignore},
      {swap_key, "", F::Ignore},
  };
  for (const auto& c : cases) EXPECT_EQ(c.table(c.key), c.field) << c.key;
}

TEST(PoolCallKeys, OtherKeyFormsArePositionsOrRefused) {
  // Keys given as bytes go through the same name table as text.
  EXPECT_EQ(argument_field(serial::Value::bytes("tickUpper"), position_call_key), F::Field3);
  // An unsigned number is taken as the position itself, whichever table is passed. Positions run
  // from 0 to 3, so 4 is the first to be ignored.
  EXPECT_EQ(argument_field(serial::Value::uint(2), swap_key), F::Field2);
  EXPECT_EQ(argument_field(serial::Value::uint(4), swap_key), F::Ignore);
  // Ignoring is for well-formed keys that match nothing; a key of the wrong kind is an error. A
  // negative integer belongs here, although an unsigned one is accepted.
  const std::pair<serial::Value, const char*> refused[] = {
      {serial::Value::boolean(true), "invalid type: boolean `true`, expected field identifier"},
      {serial::Value::integer(-1), "invalid type: integer `-1`, expected field identifier"},
      {serial::Value::floating(1.5), "invalid type: floating point `1.5`, expected field identifier"},
      {serial::Value::null(), "invalid type: null, expected field identifier"},
      {serial::Value::array(), "invalid type: sequence, expected field identifier"},
  };
  for (const auto& [key, text] : refused) {
    auto f = argument_field(key, position_call_key);
    // Stops before error() is read from a result that holds a value.
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), text);
  }
}

}  // namespace
}  // namespace kvq::market_data
