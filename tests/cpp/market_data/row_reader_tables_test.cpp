// Cache payloads of single-record rows read through the cache's own decoder, with
// the texts of their failures: tables of MessagePack inputs in fixture files, JSON
// inputs here.
#include <gtest/gtest.h>

#include <optional>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"
#include "market_data/reader_cases.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using Positions = cached::UniswapV3PoolLiquidityPositionsResult;

TEST(RowReaderTables, PoolInfoMessagePack) {
  // Initialised by position, so the values must follow the member order of the struct. Paired
  // fields differ (6 and 18, a symbol and none), so a decoder that swapped them would not produce
  // an equal row.
  const UniswapV3PoolInfo row{testing::addr("0x" + std::string(40, '1')),
                              testing::addr("0x" + std::string(40, '2')),
                              "AAA",
                              std::nullopt,
                              6,
                              18,
                              testing::at("2021-05-04T23:10:00Z"),
                              300,
                              testing::dec("0.05"),
                              -10};
  const auto cases = test::reader_cases("market_data/rows/pool_info_reader.cases");
  // With an empty or truncated fixture the loop would pass while testing little or nothing, so a
  // minimum count is asserted first.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    auto info = decode_cache_payload<std::optional<UniswapV3PoolInfo>>(CacheFormat::MessagePack, c.bytes);
    // There are two levels to unwrap, in this order: the outer result may hold a decode error, and
    // the inner optional says whether the payload had a record at all. A record that differs from
    // the expected one is reported without saying where.
    const std::string got = !info ? info.error().to_string() : !*info ? "none" : **info == row ? "row" : "another row";
    EXPECT_EQ(got, c.result) << c.line;
  }
}

// The record that the word "row" stands for in both the MessagePack and the JSON tables. Changing
// a value here means changing the JSON fragments and the fixture inputs with it.
const UniswapV3PoolTokenidsRowData kPosition{5,
                                             testing::addr("0x0102030405060708090a0b0c0d0e0f1011121314"),
                                             -10,
                                             10,
                                             testing::dec("1.5"),
                                             testing::at("2021-05-04T00:00:00Z"),
                                             testing::at("2021-05-04T00:00:00Z"),
                                             3};

std::string shown(const std::expected<Positions, ErrorChain>& rows) {
  if (!rows) return rows.error().to_string();
  UniswapV3PoolTokenidsRowData without_id = kPosition;
  without_id.token_id.reset();
  // Both comparisons are against one-element lists, so an empty list or two copies of the row fall
  // through to the JSON text. That is why an empty payload is expected to read as [].
  if (*rows == Positions{kPosition}) return "row";
  if (*rows == Positions{without_id}) return "row without token id";
  return *serial::to_json(*rows);
}

TEST(RowReaderTables, LiquidityPositionsMessagePack) {
  const auto cases = test::reader_cases("market_data/rows/liquidity_positions_reader.cases");
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases)
    EXPECT_EQ(shown(decode_cache_payload<Positions>(CacheFormat::MessagePack, c.bytes)), c.result) << c.line;
}

TEST(RowReaderTables, LiquidityPositionsJson) {
  // The fragments end in a comma so that they can be joined in varying order; rest is the
  // exception and must close the object. Their lengths matter too, because the error columns in
  // the table are positions in the joined text.
  const std::string owner = R"("owner":"0x0102030405060708090a0b0c0d0e0f1011121314",)";
  const std::string ticks = R"("tick_lower":-10,"tick_upper":10,)";
  const std::string times = R"("initial_timestamp":"2021-05-04T00:00:00Z","latest_timestamp":"2021-05-04T00:00:00Z",)";
  const std::string rest = ticks + R"("lp_amount":"1.5",)" + times + R"("nb_event":3)";
  // Columns count characters up to where reading stopped. For the duplicate owner, the opening
  // with token_id takes 15 characters, the owner fragment 53 and the repeated key 7, which makes
  // 75. Several failing inputs lack the closing bracket, since the reader gives up before it would
  // need one. A row may also be an array of eight values in member order. In that form 02:00 at
  // offset +02:00 is the same instant as midnight UTC. 2147483648 is one above the largest i32.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "[]"},
      {R"([{"token_id":5,)" + owner + rest + "}]", "row"},
      {R"([{"token_id":null,)" + owner + rest + "}]", "row without token id"},
      {"[{" + owner + rest + "}]", "row without token id"},
      // Keys in any order, others skipped; the address in its other forms; a number as amount.
      {R"([{"nb_event":3,"pool":[{"x":1}],)" + times + R"("lp_amount":1.5,)" + ticks +
           R"("owner":"0102030405060708090A0B0C0D0E0F1011121314","token_id":5}])",
       "row"},
      {R"([{"token_id":5,"owner":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],)" + rest + "}]", "row"},
      {R"([[5,"0x0102030405060708090a0b0c0d0e0f1011121314",-10,10,"1.5","2021-05-04T00:00:00Z",)"
       R"("2021-05-04T02:00:00+02:00",3]])",
       "row"},
      {R"([[null,"0x0102030405060708090a0b0c0d0e0f1011121314",-10,10,"1.5","2021-05-04T00:00:00Z"]])",
       "invalid length 6, expected struct UniswapV3PoolTokenidsRowData with 8 elements at line 1 column 88"},
      {R"([[5,"0x0102030405060708090a0b0c0d0e0f1011121314",-10,10,"1.5","2021-05-04T00:00:00Z",)"
       R"("2021-05-04T00:00:00Z",3,4]])",
       "trailing characters at line 1 column 111"},
      {R"([{"token_id":5,)" + owner + owner + rest + "}]", "duplicate field `owner` at line 1 column 75"},
      {R"([{"token_id":5,)" + owner + ticks + R"("lp_amount":"1.5",)" + times.substr(0, times.size() - 1) + "}]",
       "missing field `nb_event` at line 1 column 204"},
      {R"([{"token_id":-1,)" + owner + rest + "}]", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {R"([{"token_id":"5",)" + owner + rest + "}]", "invalid type: string \"5\", expected u64 at line 1 column 16"},
      {R"([{"token_id":5,"owner":"0x01",)" + rest + "}]", "invalid string length at line 1 column 29"},
      {R"([{"token_id":5,"owner":null,)" + rest + "}]",
       "invalid type: null, expected 20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes "
       "at line 1 column 27"},
      {R"([{"token_id":5,)" + owner + R"("tick_lower":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 91"},
      {R"([{"token_id":5,)" + owner + R"("nb_event":1.0})",
       "invalid type: floating point `1.0`, expected i32 at line 1 column 82"},
      {R"([{"token_id":5,)" + owner + R"("lp_amount":""})", "Failed to parse empty string at line 1 column 82"},
      {R"([{"token_id":5,)" + owner + R"("lp_amount":true})",
       "invalid type: boolean `true`, expected a number or formatted decimal string at line 1 column 84"},
      {R"([{"token_id":5,)" + owner + R"("initial_timestamp":"2021-05-04"})",
       "premature end of input at line 1 column 100"},
      {R"([{"token_id":5,)" + owner + R"("latest_timestamp":7})",
       "invalid type: integer `7`, expected an RFC 3339 formatted date and time string at line 1 column 88"},
      {R"({"token_id":5})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[5]", "invalid type: integer `5`, expected struct UniswapV3PoolTokenidsRowData at line 1 column 2"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  for (const auto& [json, result] : cases)
    EXPECT_EQ(shown(decode_cache_payload<Positions>(CacheFormat::JSON, json)), result) << json;
}

// Each case is one row, read as a payload holding only it.
TEST(RowReaderTables, MarketCallsMessagePack) {
  serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  const CompoundV2MarketCallsRowData row{"mint",
                                         testing::at("2020-01-01T00:00:00Z"),
                                         1,
                                         2,
                                         testing::addr("0x" + std::string(40, '1')),
                                         testing::addr("0x" + std::string(40, '2')),
                                         *serial::read_json(R"({"a":1})", sorted),
                                         wideint::U256(1)};
  // Works in two steps to keep cases about data and value readable: if another field differs, the
  // whole list is printed as JSON, otherwise just those two are.
  const auto shown = [&](const std::expected<cached::CompoundV2MarketCallsResult, ErrorChain>& rows) -> std::string {
    if (!rows) return rows.error().to_string();
    // This has to come before front(), which is undefined on an empty vector.
    if (rows->size() != 1) return *serial::to_json(*rows);
    // A copy with data and value overwritten by the expected ones, so an inequality below can only
    // come from the remaining fields.
    CompoundV2MarketCallsRowData same_call = rows->front();
    same_call.data = row.data;
    same_call.value = row.value;
    if (same_call != row) return *serial::to_json(*rows);
    if (rows->front() == row) return "row";
    const auto& value = rows->front().value;
    // An absent value prints as none, which keeps it distinct from a zero.
    return "data " + *serial::write_json(rows->front().data) + ", value " +
           (value ? "0x" + wideint::to_hex(*value) : std::string("none"));
  };
  const auto cases = test::reader_cases("market_data/rows/market_calls_reader.cases");
  ASSERT_GT(cases.size(), 50u);
  // 0x91 is the MessagePack header for an array of one element (0x90 plus the count). It turns the
  // bytes of a single row into the list the decoder expects, so the fixture bytes must not bring a
  // list header of their own.
  for (const auto& c : cases)
    EXPECT_EQ(
        shown(decode_cache_payload<cached::CompoundV2MarketCallsResult>(CacheFormat::MessagePack, "\x91" + c.bytes)),
        c.result)
        << c.line;
}

}  // namespace
}  // namespace kvq::market_data
