#include <gtest/gtest.h>

#include "kvq/market_data/graphql_envelope_codec.hpp"
#include "kvq/market_data/queries/blocks/blocks_twin.hpp"
#include "kvq/market_data/queries/token_info/all_token_info_twin.hpp"
#include "kvq/market_data/queries/token_info/token_info_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"
#include "kvq/market_data/row_encoding.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::market_data {
namespace {

// A twin read from JSON text as a GraphQL answer arrives (objects sorted, the last of a
// repeated key winning), shown as its compact JSON or its error.
template <class Twin>
std::string decoded(std::string_view json) {
  serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  auto v = serial::read_json(json, sorted);
  if (!v) return "bad test JSON";
  auto twin = decode_twin<Twin>(*v);
  if (!twin) return "error: " + twin.error().text();
  return *serial::to_json(*twin);
}

struct TwinCase {
  std::string (*decode)(std::string_view);
  std::string json, result;
};

TEST(TwinDecoding, FollowsTheReadingRules) {
  const std::string token = R"("address":"0xAb","decimals":18,"verified":true)";
  const TwinCase cases[] = {
      {decoded<GQlTokenInfo>, "{" + token + R"(,"__typename":"Token"})",
       R"({"address":"0xAb","name":null,"symbol":null,"decimals":18,"verified":true})"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":1,"decimals":2,"verified":false,"name":"N"})",
       R"({"address":"a","name":"N","symbol":null,"decimals":2,"verified":false})"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":256,"verified":true})",
       "error: invalid value: integer `256`, expected u8"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":"18","verified":true})",
       "error: invalid type: string \"18\", expected u8"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":18.0,"verified":true})",
       "error: invalid type: floating point `18.0`, expected u8"},
      {decoded<GQlTokenInfo>, R"({"address":"a","Decimals":18,"verified":true})", "error: missing field `decimals`"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":18,"verified":1})",
       "error: invalid type: integer `1`, expected a boolean"},
      {decoded<GQlTokenInfo>, R"(["a",null,"S",6,true])",
       R"({"address":"a","name":null,"symbol":"S","decimals":6,"verified":true})"},
      {decoded<GQlTokenInfo>, R"(["a"])", "error: invalid length 1, expected struct GQlTokenInfo with 5 elements"},
      {decoded<GQlTokenInfo>, R"(["a",null,"S",6,true,7])",
       "error: invalid length 6, expected fewer elements in array"},
      {decoded<GQlTokenInfo>, "5", "error: invalid type: integer `5`, expected struct GQlTokenInfo"},
      {decoded<GQlAllTokenInfo>,
       R"({"address":["a","b"],"name":[null,"B"],"symbol":["A",null],"decimals":[6,18],"verified":[true,false]})",
       R"({"address":["a","b"],"name":[null,"B"],"symbol":["A",null],"decimals":[6,18],"verified":[true,false]})"},
      {decoded<GQlAllTokenInfo>, R"({"address":"a","name":[],"symbol":[],"decimals":[],"verified":[]})",
       "error: invalid type: string \"a\", expected a sequence"},
      {decoded<GQlUniswapV3PoolLiquidityPositions>,
       R"({"tokenId":[null,5],"owner":["o","p"],"tickLower":[-1,2],"tickUpper":[3,4],"lpAmount":["1.5","2"],)"
       R"("initialTimestamp":["2024-01-01T01:00:00+01:00","2024-01-01 00:00:00Z"],)"
       R"("latestTimestamp":["2024-01-01t00:00:00.5 UTC","2024-01-01T00:00:00 -0130"],"nbEvent":[0,-7]})",
       R"({"tokenId":[null,5],"owner":["o","p"],"tickLower":[-1,2],"tickUpper":[3,4],"lpAmount":["1.5","2"],)"
       R"("initialTimestamp":["2024-01-01T00:00:00Z","2024-01-01T00:00:00Z"],)"
       R"("latestTimestamp":["2024-01-01T00:00:00.500Z","2024-01-01T01:30:00Z"],"nbEvent":[0,-7]})"},
      {decoded<GQlUniswapV3PoolLiquidityPositions>,
       R"({"TokenId":[],"owner":[],"tickLower":[],"tickUpper":[],"lpAmount":[],"initialTimestamp":[],)"
       R"("latestTimestamp":[],"nbEvent":[]})",
       "error: missing field `tokenId`"},
      {decoded<GQlUniswapV3PoolLiquidityPositions>,
       R"({"tokenId":[],"owner":["o",null],"tickLower":[],"tickUpper":[],"lpAmount":[],"initialTimestamp":[],)"
       R"("latestTimestamp":[],"nbEvent":[]})",
       "error: invalid type: null, expected a string"},
      {decoded<GQlUniswapV3PoolLiquidityPositions>,
       R"({"tokenId":[],"owner":[],"tickLower":[2147483648],"tickUpper":[],"lpAmount":[],"initialTimestamp":[],)"
       R"("latestTimestamp":[],"nbEvent":[]})",
       "error: invalid value: integer `2147483648`, expected i32"},
      // Keys are visited in sorted order: the first wrong value by key order is
      // reported, and before any missing key.
      {decoded<GQlUniswapV3PoolSlot0Data>,
       R"({"tick":-2147483648,"timestamp":"2024-01-01 02:00:00+02:00","blockNumber":9223372036854775807,)"
       R"("sqrtPriceRatioX96":"7922816","extra":[{"x":1}]})",
       R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":9223372036854775807,"tick":-2147483648,)"
       R"("sqrtPriceRatioX96":"7922816"})"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"(["2024-01-01T00:00:00 UTC",1,2,"3"])",
       R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":1,"tick":2,"sqrtPriceRatioX96":"3"})"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"(["2024-01-01T00:00:00Z",1,2])",
       "error: invalid length 3, expected struct GQlUniswapV3PoolSlot0Data with 4 elements"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"(["2024-01-01T00:00:00Z",1,2,"3",5])",
       "error: invalid length 5, expected fewer elements in array"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"(["2024-01-01T00:00:00Z",1,2,null,5])",
       "error: invalid type: null, expected a string"},
      {decoded<GQlUniswapV3PoolSlot0Data>,
       R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":1.0,"tick":2,"sqrtPriceRatioX96":"3"})",
       "error: invalid type: floating point `1.0`, expected i64"},
      {decoded<GQlUniswapV3PoolSlot0Data>,
       R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":9223372036854775808,"tick":2,"sqrtPriceRatioX96":"3"})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {decoded<GQlUniswapV3PoolSlot0Data>,
       R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":1,"tick":2147483648,"sqrtPriceRatioX96":"3"})",
       "error: invalid value: integer `2147483648`, expected i32"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":1,"tick":2})",
       "error: missing field `sqrtPriceRatioX96`"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"({"blockNumber":1,"sqrtPriceRatioX96":"3"})",
       "error: missing field `timestamp`"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"({"blockNumber":1,"tick":"x","sqrtPriceRatioX96":"3"})",
       "error: invalid type: string \"x\", expected i32"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"({"tick":"x","blockNumber":true})",
       "error: invalid type: boolean `true`, expected i64"},
      {decoded<GQlUniswapV3PoolSlot0Data>, R"("x")",
       "error: invalid type: string \"x\", expected struct GQlUniswapV3PoolSlot0Data"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>,
       R"({"timestamp":["2024-01-01T00:00:00Z"],"blockNumber":[-1,2],"traceIndex":[4294967295],"callName":[],)"
       R"("from":["0xa"],"data":[{"b":1,"a":{"d":[],"c":null}},{}]})",
       R"({"timestamp":["2024-01-01T00:00:00Z"],"blockNumber":[-1,2],"traceIndex":[4294967295],"callName":[],)"
       R"("from":["0xa"],"data":[{"a":{"c":null,"d":[]},"b":1},{}]})"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>,
       R"({"timestamp":[],"blockNumber":[],"traceIndex":[-1],"callName":[],"from":[],"data":[]})",
       "error: invalid value: integer `-1`, expected u32"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>,
       R"({"timestamp":[],"blockNumber":[],"traceIndex":[],"callName":[],"from":[],"data":[[1]]})",
       "error: invalid type: sequence, expected a map"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>,
       R"({"timestamp":[],"blockNumber":[],"traceIndex":[],"callName":[],"from":[],"data":[null]})",
       "error: invalid type: null, expected a map"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>,
       R"({"timestamp":[],"blockNumber":[],"traceIndex":[],"callName":[],"from":null,"data":[]})",
       "error: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.result) << c.json;
}

TEST(TwinDecoding, OptionalFloatsAndTimestamps) {
  auto pools = [](std::string_view fee, std::string_view at) {
    return decoded<GQlUniswapV3TokenPairPools>(
        std::string(R"({"poolAddress":["p"],"createdAt":[)") + std::string(at) +
        R"(],"token0Address":["a"],"token0Symbol":[null],"token0Decimals":[6],"token1Address":["b"],)"
        R"("token1Symbol":["B"],"token1Decimals":[18],"feeTier":[)" +
        std::string(fee) +
        R"(],"evaluatedAt":["2024-01-01T00:00:00Z"],"totalValueLockedUsd":[null],"volumeUsd":[1],"feesUsd":[2.5]})");
  };
  EXPECT_NE(pools("3000, 3000.5, null", "\"2024-01-01T00:00:00Z\"").find(R"("feeTier":[3000.0,3000.5,null])"),
            std::string::npos);
  EXPECT_EQ(pools("\"3000\"", "\"2024-01-01T00:00:00Z\""), "error: invalid type: string \"3000\", expected f64");
  const struct {
    const char* at;
    const char* error;
  } times[] = {
      {"\"2024-01-01T00:00:00\"", "input is not enough for unique date and time"},
      {"\"2024-01-01 00:00:00.5  \"", "input is not enough for unique date and time"},
      {"\"2024-01-01T00:00:0\"", "premature end of input"},
      {"\"2024-01-01T00:00:00Z later\"", "trailing input"},
      {"\"2024-13-01T00:00:00Z\"", "input is out of range"},
      // Years outside 0 to 9999 as they are written: a sign and at least four digits.
      {"\"+10000-01-01T00:00:00Z\"", "input is out of range"},
      {"\"-0001-01-01T00:00:00Z\"", "input is out of range"},
      {"\"4294969317-01-01T00:00:00Z\"", "input is out of range"},
      {"\"2023-02-29T00:00:00Z\"", "no possible date and time matching input"},
      {"\"2024-01-01X00:00:00Z\"", "input contains invalid characters"},
      {"\"2024-01\"", "premature end of input"},
      {"5", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
  };
  for (const auto& t : times) EXPECT_EQ(pools("null", t.at), std::string("error: ") + t.error) << t.at;
}

// The block answer's `data`: each case shows the columns read, or the error.
TEST(TwinDecoding, BlockColumns) {
  const std::string ts = R"("2024-01-01T00:00:00Z")";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"blocksFromInterval":{"number":[1,2],"timestamp":[)" + ts + "," + ts + R"(],"x":1},"y":null})",
       R"({"number":[1,2],"timestamp":[)" + ts + "," + ts + "]}"},
      {R"({"blocksFromInterval":{"number":[],"timestamp":[]}})", R"({"number":[],"timestamp":[]})"},
      {R"({"blocksFromInterval":{"number":[1,2,3],"timestamp":[)" + ts + "]}}",
       R"({"number":[1,2,3],"timestamp":[)" + ts + "]}"},
      {R"({"blocksFromInterval":{"number":[-1,9223372036854775807],"timestamp":["2024-01-01T02:00:00+02:00"]}})",
       R"({"number":[-1,9223372036854775807],"timestamp":[)" + ts + "]}"},
      {"{}", "error: missing field `blocksFromInterval`"},
      {R"({"blocksFromInterval":null})", "error: invalid type: null, expected struct GQlBlocksFromInterval"},
      {R"({"blocksFromInterval":{"number":[]}})", "error: missing field `timestamp`"},
      {R"({"blocksFromInterval":{}})", "error: missing field `number`"},
      {R"({"blocksFromInterval":{"number":[1.0],"timestamp":[]}})",
       "error: invalid type: floating point `1.0`, expected i64"},
      {R"({"blocksFromInterval":{"number":[1e3],"timestamp":[]}})",
       "error: invalid type: floating point `1000.0`, expected i64"},
      {R"({"blocksFromInterval":{"number":["1"],"timestamp":[]}})", "error: invalid type: string \"1\", expected i64"},
      {R"({"blocksFromInterval":{"number":[9223372036854775808],"timestamp":[]}})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"blocksFromInterval":{"number":[],"timestamp":[1438269973]}})",
       "error: invalid type: integer `1438269973`, expected an RFC 3339 formatted date and time string"},
      {R"({"blocksFromInterval":{"number":[],"timestamp":["2024-01-01"]}})", "error: premature end of input"},
      {R"({"blocksFromInterval":{"number":[],"timestamp":["yesterday"]}})", "error: input contains invalid characters"},
      {R"({"blocksFromInterval":{"number":{},"timestamp":[]}})", "error: invalid type: map, expected a sequence"},
      // Both members bad: `number` sorts first, whatever the text's order.
      {R"({"blocksFromInterval":{"timestamp":5,"number":"x"}})",
       "error: invalid type: string \"x\", expected a sequence"},
      // Positional forms.
      {R"([{"number":[1],"timestamp":[)" + ts + "]}]", R"({"number":[1],"timestamp":[)" + ts + "]}"},
      {R"({"blocksFromInterval":[[1],[)" + ts + "]]}", R"({"number":[1],"timestamp":[)" + ts + "]}"},
      {R"({"blocksFromInterval":[[1]]})",
       "error: invalid length 1, expected struct GQlBlocksFromInterval with 2 elements"},
      {R"({"blocksFromInterval":[{},[],[]]})", "error: invalid type: map, expected a sequence"},
      {R"({"blocksFromInterval":[]})",
       "error: invalid length 0, expected struct GQlBlocksFromInterval with 2 elements"},
      {"[]", "error: invalid length 0, expected struct Data with 1 element"},
      {R"([{"number":[],"timestamp":[]},"anything"])", "error: invalid length 2, expected fewer elements in array"},
      {R"({"blocksFromInterval":true})", "error: invalid type: boolean `true`, expected struct GQlBlocksFromInterval"},
  };
  for (const auto& [json, result] : cases) {
    const std::string expected = result.starts_with("error: ") ? result : R"({"blocksFromInterval":)" + result + "}";
    EXPECT_EQ(decoded<BlocksFromIntervalData>(json), expected) << json;
  }
}

// The exchange-rate answer's `data`: each case shows the columns read, or the error.
TEST(TwinDecoding, ExchangeRateColumns) {
  const std::string ts = R"("2024-01-01T00:00:00Z")";
  const std::string one = R"({"timestamp":[)" + ts + R"(],"blockNumber":[5],"exchangeRate":[1.5]})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"uniswapV3PoolExchangeRate":)" + one + "}", one},
      // Offsets and spellings of UTC read as the instant; null rates are absent; integers are floats.
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":["2024-01-01 02:00:00+02:00","2024-01-01t00:00:00utc"],)"
       R"("blockNumber":[-1,9223372036854775807],"exchangeRate":[null,2],"x":1}})",
       R"({"timestamp":[)" + ts + "," + ts + R"(],"blockNumber":[-1,9223372036854775807],"exchangeRate":[null,2.0]})"},
      {R"({"uniswapV3PoolExchangeRate":[[],[],[]]})", R"({"timestamp":[],"blockNumber":[],"exchangeRate":[]})"},
      {R"([)" + one + "]", one},
      {"{}", "error: missing field `uniswapV3PoolExchangeRate`"},
      {R"({"uniswapV3PoolExchangeRate":null})",
       "error: invalid type: null, expected struct GQlUniswapV3PoolExchangeRateTimeseries"},
      {R"({"uniswapV3PoolExchangeRate":{"blockNumber":[],"exchangeRate":[]}})", "error: missing field `timestamp`"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[],"exchangeRate":[]}})", "error: missing field `blockNumber`"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[],"blockNumber":[]}})", "error: missing field `exchangeRate`"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[],"blockNumber":["1"],"exchangeRate":[]}})",
       "error: invalid type: string \"1\", expected i64"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[],"blockNumber":[1.5],"exchangeRate":[]}})",
       "error: invalid type: floating point `1.5`, expected i64"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[],"blockNumber":[9223372036854775808],"exchangeRate":[]}})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[],"blockNumber":[],"exchangeRate":["1.5"]}})",
       "error: invalid type: string \"1.5\", expected f64"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":[7],"blockNumber":[],"exchangeRate":[]}})",
       "error: invalid type: integer `7`, expected an RFC 3339 formatted date and time string"},
      {R"({"uniswapV3PoolExchangeRate":{"timestamp":{},"blockNumber":[],"exchangeRate":[]}})",
       "error: invalid type: map, expected a sequence"},
      {R"({"uniswapV3PoolExchangeRate":[[],[]]})",
       "error: invalid length 2, expected struct GQlUniswapV3PoolExchangeRateTimeseries with 3 elements"},
      {"[]", "error: invalid length 0, expected struct Data with 1 element"},
      {R"({"uniswapV3PoolExchangeRate":5})",
       "error: invalid type: integer `5`, expected struct GQlUniswapV3PoolExchangeRateTimeseries"},
  };
  for (const auto& [json, result] : cases) {
    const std::string expected =
        result.starts_with("error: ") ? result : R"({"uniswapV3PoolExchangeRate":)" + result + "}";
    EXPECT_EQ(decoded<UniswapV3PoolExchangeRateData>(json), expected) << json;
  }
}

}  // namespace
}  // namespace kvq::market_data
