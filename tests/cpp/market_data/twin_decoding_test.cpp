/*
 * Table-driven tests for turning JSON answers into typed records, with accepted values and exact
 * error texts both spelled out. Most cases go through one helper that parses the text, decodes it
 * into the requested record type and gives back a single string, so success and failure are
 * compared in the same way. The tables cover object and array forms, integer ranges, nullable
 * fields, timestamps, and which error is reported when several apply. The last test leaves the
 * helper aside, because it inspects the storage of a decoded column and not its text.
 */
#include <gtest/gtest.h>

#include "kvq/market_data/queries/blocks/blocks_twin.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_twin.hpp"
#include "kvq/market_data/queries/token_info/all_token_info_twin.hpp"
#include "kvq/market_data/queries/token_info/token_info_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"
#include "kvq/market_data/rows/row_encoding.hpp"
#include "kvq/market_data/transport/graphql_envelope_codec.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::market_data {
namespace {

// A twin read from JSON text as a GraphQL answer arrives (objects sorted, the last of a
// repeated key winning), shown as its compact JSON or its error.
template <class Twin>
std::string decoded(std::string_view json) {
  serial::JsonReadOptions sorted;
  // The cases with two faults depend on this setting. In {"tick":"x","blockNumber":true} the
  // expected error is about the boolean, because blockNumber sorts before tick even though tick
  // comes first in the text.
  sorted.sort_objects = true;
  auto v = serial::read_json(json, sorted);
  // This text has no "error: " prefix and matches no expected result, so a typing mistake in a
  // case's JSON shows up as a failed comparison and cannot pass for a decoding error.
  if (!v) return "bad test JSON";
  auto twin = decode_twin<Twin>(*v, serial::Secrets::none());
  // The prefix keeps errors apart from JSON output in the one returned string. Two of the tests
  // below also look for it to decide whether an expected value has to be wrapped in its outer
  // member.
  if (!twin) return "error: " + twin.error().text();
  // Writing the record back out, and not the parsed input, is what makes the decoding visible:
  // unknown keys are gone, absent optional fields appear as null, timestamps are in UTC with a Z,
  // and members follow the record's order, which is also the order of the array form.
  return *serial::to_json(*twin);
}

// One row of a table that mixes record types. The type is fixed by the row's function pointer, so
// rows for different records can share one array and one loop.
struct TwinCase {
  // Every instantiation of the decoded template has this same signature, so its address can be
  // stored here whatever record it decodes.
  std::string (*decode)(std::string_view);
  // The result is the full string the helper returns, either compact JSON or a message starting
  // with "error: ", and it is compared character by character.
  std::string json, result;
};

// Covers the general rules over several records. An array stands for a record by position: too few
// elements give an error naming the struct and its field count, too many give "expected fewer
// elements". Surplus is noticed only after the fields were read, so
// ["2024-01-01T00:00:00Z",1,2,null,5] reports the null and not the length of 5.
TEST(TwinDecoding, FollowsTheReadingRules) {
  // Members without the surrounding braces, so that a case can append more keys. Name and symbol
  // are left out on purpose: they are optional and come back as null.
  const std::string token = R"("address":"0xAb","decimals":18,"verified":true)";
  // A number of the wrong kind and a number out of range give different errors: for a u8, 18.0 and
  // "18" are an invalid type, while 256 is an invalid value. Key names are case-sensitive, so
  // "Decimals" is an unknown key and decimals counts as missing. When several fields are missing,
  // the record's order decides: without timestamp and tick the error names timestamp, although
  // tick sorts first. Columns of one record may differ in length, as with one timestamp beside two
  // block numbers.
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
  // EXPECT lets the remaining rows run after a mismatch. All rows fail at this same line, so the
  // JSON is printed to tell which one it was.
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.result) << c.json;
}

// Uses the pair-pools record, which has both nullable float columns and timestamp columns, to pin
// down how floats are read and which message each kind of malformed time produces.
TEST(TwinDecoding, OptionalFloatsAndTimestamps) {
  // Both arguments are raw JSON placed between the brackets of a column, so a string value must
  // bring its own quotes, and one argument may hold several elements separated by commas.
  auto pools = [](std::string_view fee, std::string_view at) {
    // The other columns hold valid values, so an error can come only from the two inserted pieces.
    // If both were bad, createdAt would be reported, because it sorts before feeTier.
    return decoded<GQlUniswapV3TokenPairPools>(
        std::string(R"({"poolAddress":["p"],"createdAt":[)") + std::string(at) +
        R"(],"token0Address":["a"],"token0Symbol":[null],"token0Decimals":[6],"token1Address":["b"],)"
        R"("token1Symbol":["B"],"token1Decimals":[18],"feeTier":[)" +
        std::string(fee) +
        R"(],"evaluatedAt":["2024-01-01T00:00:00Z"],"totalValueLockedUsd":[null],"volumeUsd":[1],"feesUsd":[2.5]})");
  };
  // Integers widen to floats, so 3000 is written back as 3000.0, and null stays null. A search is
  // enough here: an error message would not contain this fragment, so finding it also proves that
  // the whole record was decoded.
  EXPECT_NE(pools("3000, 3000.5, null", "\"2024-01-01T00:00:00Z\"").find(R"("feeTier":[3000.0,3000.5,null])"),
            std::string::npos);
  // A number inside quotes is not converted, even though its text would parse as a float.
  EXPECT_EQ(pools("\"3000\"", "\"2024-01-01T00:00:00Z\""), "error: invalid type: string \"3000\", expected f64");
  // Each row fails at a different stage of reading a time. Without an offset the instant is not
  // unique, while text that stops too early, such as the one-digit second, is a premature end.
  // Month 13 is out of range by itself; 29 February 2023 has parts that are each in range but name
  // no real day. The year 4294969317 is 2^32 + 2021, so a reader that kept only the low 32 bits
  // would take it for 2021.
  const struct {
    // Raw JSON with its quotes included. The last row leaves them out to pass a number, which
    // fails on its type before any time is parsed.
    const char* at;
    // The message alone; the loop below puts the "error: " prefix in front.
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
  // The fee is null, which its column accepts, so the time is the only faulty value in the record.
  for (const auto& t : times) EXPECT_EQ(pools("null", t.at), std::string("error: ") + t.error) << t.at;
}

// The block answer's `data`: each case shows the columns read, or the error.
TEST(TwinDecoding, BlockColumns) {
  // Carries its own JSON quotes and is already in the form the writer produces, so the same
  // fragment serves in both the input and the expected output.
  const std::string ts = R"("2024-01-01T00:00:00Z")";
  // The first string is the whole `data` value, the second only the inner record or a full error.
  // The array form works at either level: [{...}] replaces the outer object, [[1],[...]] the inner
  // one. Element errors come before length errors, so [{},[],[]] complains about the map in first
  // place and not about the third element. A number written with an exponent is a float even when
  // it is whole: 1e3 is refused as 1000.0.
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
      // Elements left over, at any depth, once the record's fields were read.
      {R"({"blocksFromInterval":[[1],[)" + ts + "],null]}",
       "error: invalid length 3, expected fewer elements in array"},
      {R"([[[1],[)" + ts + "],5]]", "error: invalid length 3, expected fewer elements in array"},
      {R"({"blocksFromInterval":[[1],[5],null]})",
       "error: invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {R"({"blocksFromInterval":true})", "error: invalid type: boolean `true`, expected struct GQlBlocksFromInterval"},
  };
  for (const auto& [json, result] : cases) {
    // Expected records are written without their outer member to keep the table short, so it is
    // added here. Errors are left as they are, because their text does not show the nesting.
    const std::string expected = result.starts_with("error: ") ? result : R"({"blocksFromInterval":)" + result + "}";
    EXPECT_EQ(decoded<BlocksFromIntervalData>(json), expected) << json;
  }
}

// The exchange-rate answer's `data`: each case shows the columns read, or the error.
TEST(TwinDecoding, ExchangeRateColumns) {
  const std::string ts = R"("2024-01-01T00:00:00Z")";
  // Member order, time format and number format already match the output, so this text must
  // survive a round trip unchanged and can stand on both sides of a case.
  const std::string one = R"({"timestamp":[)" + ts + R"(],"blockNumber":[5],"exchangeRate":[1.5]})";
  // Only the rate column takes null, and an integer rate of 2 comes back as 2.0, while block
  // numbers refuse 1.5 as well as "1". Inner records are finished before the outer length is
  // checked: in [[[],[],[],{}],null] both arrays are one element too long, and the error names the
  // inner length 4, not the outer 2.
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
      {R"({"uniswapV3PoolExchangeRate":[[],[],[],[]]})", "error: invalid length 4, expected fewer elements in array"},
      {R"([[[],[],[],{}],null])", "error: invalid length 4, expected fewer elements in array"},
      {"[" + one + ",null]", "error: invalid length 2, expected fewer elements in array"},
      {R"({"uniswapV3PoolExchangeRate":5})",
       "error: invalid type: integer `5`, expected struct GQlUniswapV3PoolExchangeRateTimeseries"},
  };
  for (const auto& [json, result] : cases) {
    // Adds the outer member to expected records and passes errors through, since the table lists
    // only the inner part.
    const std::string expected =
        result.starts_with("error: ") ? result : R"({"uniswapV3PoolExchangeRate":)" + result + "}";
    EXPECT_EQ(decoded<UniswapV3PoolExchangeRateData>(json), expected) << json;
  }
}

// One pool's information: symbols may be missing or null, the rest is required.
TEST(TwinDecoding, PoolInfoRecord) {
  using PoolInfoData = GraphQlData<"uniswapV3PoolInfo", std::optional<GQlUniswapV3PoolInfo>>;
  // This fragment and the next two end in a comma and the tail does not, so a case can join them
  // in this order and close the brace. Leaving one out or replacing it gives a record with exactly
  // that fault.
  const std::string tokens = R"("token0":"0xa","token1":"0xb",)";
  const std::string decimals = R"("token0Decimals":6,"token1Decimals":18,)";
  // The offset moves the instant to the previous day: 01:00 on 5 May at +02:00 is 23:00 on 4 May
  // in UTC, which is what the expected record shows.
  const std::string created = R"("createdAtTimestamp":"2021-05-05 01:00:00+02:00","createdAtBlock":300,)";
  // The fee tier is text in this record, so the number 3000 is refused below, while the tick
  // spacing is a signed integer and may be negative.
  const std::string tail = R"("feeTier":"500","tickSpacing":-10)";
  // Expected output for both the object and the array spelling of the same pool, which shows that
  // the two forms decode to equal records.
  const std::string read = R"({"token0":"0xa","token1":"0xb","token0Symbol":"A","token1Symbol":null,)"
                           R"("token0Decimals":6,"token1Decimals":18,"createdAtTimestamp":"2021-05-04T23:00:00Z",)"
                           R"("createdAtBlock":300,"feeTier":"500","tickSpacing":-10})";
  // Reuses the expected record from token0Decimals onwards and puts two null symbols in front.
  // This relies on the symbols coming directly before that key; if the key were not found, substr
  // would throw.
  const std::string no_symbols = R"({"token0":"0xa","token1":"0xb","token0Symbol":null,"token1Symbol":null,)" +
                                 read.substr(read.find(R"("token0Decimals")"));
  // Decodes the pool record by itself, without the `data` object around it. A symbol may be absent
  // or null, but a value of another type, such as 7, is still an error. Null is no substitute for
  // a required field: createdAtBlock refuses it.
  const std::pair<std::string, std::string> cases[] = {
      {"{" + tokens + R"("token0Symbol":"A","token1Symbol":null,)" + decimals + created + tail + "}", read},
      {"{" + tokens + decimals + created + tail + R"(,"x":[1]})", no_symbols},
      {"{" + tokens + decimals + created + R"("tickSpacing":-10})", "error: missing field `feeTier`"},
      {"{" + decimals + created + tail + "}", "error: missing field `token0`"},
      {"{" + tokens + decimals + created + R"("feeTier":3000,"tickSpacing":-10})",
       "error: invalid type: integer `3000`, expected a string"},
      {"{" + tokens + R"("token0Decimals":256,"token1Decimals":18,)" + created + tail + "}",
       "error: invalid value: integer `256`, expected u8"},
      {"{" + tokens + R"("token0Decimals":-1,"token1Decimals":18,)" + created + tail + "}",
       "error: invalid value: integer `-1`, expected u8"},
      {"{" + tokens + R"("token0Decimals":6.0,"token1Decimals":18,)" + created + tail + "}",
       "error: invalid type: floating point `6.0`, expected u8"},
      {"{" + tokens + decimals +
           R"("createdAtTimestamp":"2021-05-05T00:00:00Z","createdAtBlock":9223372036854775808,)" + tail + "}",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {"{" + tokens + decimals + R"("createdAtTimestamp":"2021-05-05T00:00:00Z","createdAtBlock":null,)" + tail + "}",
       "error: invalid type: null, expected i64"},
      {"{" + tokens + decimals + created + R"("feeTier":"500","tickSpacing":1.5})",
       "error: invalid type: floating point `1.5`, expected i64"},
      {"{" + tokens + decimals + R"("createdAtTimestamp":"2021-05-05","createdAtBlock":1,)" + tail + "}",
       "error: premature end of input"},
      {R"({"token0":5,"token1":"0xb",)" + decimals + created + tail + "}",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"token0":"0xa","token1":"0xb","token0Symbol":7,)" + decimals + created + tail + "}",
       "error: invalid type: integer `7`, expected a string"},
      // Two bad members: `feeTier` sorts before `token1Decimals`.
      {"{" + tokens + R"("token0Decimals":6,"token1Decimals":256,)" + created + R"("feeTier":5,"tickSpacing":-10})",
       "error: invalid type: integer `5`, expected a string"},
      {R"(["0xa","0xb","A",null,6,18,"2021-05-05T01:00:00+02:00",300,"500",-10])", read},
      {R"(["0xa","0xb","A",null,6,18,"2021-05-05T01:00:00+02:00",300,"500"])",
       "error: invalid length 9, expected struct GQlUniswapV3PoolInfo with 10 elements"},
      {R"(["0xa","0xb","A",null,6,18,"2021-05-05T01:00:00+02:00",300,"500",-10,null])",
       "error: invalid length 11, expected fewer elements in array"},
      {R"("x")", "error: invalid type: string \"x\", expected struct GQlUniswapV3PoolInfo"},
  };
  for (const auto& [json, result] : cases) EXPECT_EQ(decoded<GQlUniswapV3PoolInfo>(json), result) << json;
  // `Data`: a null pool is no pool; the array form holds the pool alone.
  const std::pair<std::string, std::string> data_cases[] = {
      {R"({"uniswapV3PoolInfo":null})", R"({"uniswapV3PoolInfo":null})"},
      {R"([null])", R"({"uniswapV3PoolInfo":null})"},
      {"[]", "error: invalid length 0, expected struct Data with 1 element"},
      {R"([null,1])", "error: invalid length 2, expected fewer elements in array"},
      {R"([["0xa","0xb","A",null,6,18,"2021-05-05T01:00:00+02:00",300,"500",-10,null]])",
       "error: invalid length 11, expected fewer elements in array"},
      {R"({"uniswapV3PoolInfo":5})", "error: invalid type: integer `5`, expected struct GQlUniswapV3PoolInfo"},
      {"true", "error: invalid type: boolean `true`, expected struct Data"},
  };
  // The optional wrapper makes null a valid pool here, whereas a null blocksFromInterval is an
  // error. Any other wrong value is still reported against the wrapped struct, so 5 gives
  // "expected struct GQlUniswapV3PoolInfo", and only a wrong outer value mentions Data.
  for (const auto& [json, result] : data_cases) EXPECT_EQ(decoded<PoolInfoData>(json), result) << json;
}

// The market list: four columns, the symbols nullable, the addresses not.
TEST(TwinDecoding, MarketListColumns) {
  // Lists the columns in record order, the order in which the array form must supply them.
  const std::string ok = R"({"symbol":["cDAI",null],"underlyingSymbol":[null,"DAI"],"marketAddress":["0xa","0xb"],)"
                         R"("underlyingAddress":["0xc","0xd"]})";
  // The first two rows reach the same record from shuffled keys with an extra one and from bare
  // arrays. A null inside marketAddress is refused, although the symbol columns accept it.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"underlyingAddress":["0xc","0xd"],"marketAddress":["0xa","0xb"],"symbol":["cDAI",null],)"
       R"("underlyingSymbol":[null,"DAI"],"x":null})",
       ok},
      {R"([["cDAI",null],[null,"DAI"],["0xa","0xb"],["0xc","0xd"]])", ok},
      {R"({"symbol":[],"underlyingSymbol":[],"marketAddress":[]})", "error: missing field `underlyingAddress`"},
      {R"({"symbol":[],"underlyingSymbol":[],"marketAddress":[null],"underlyingAddress":[]})",
       "error: invalid type: null, expected a string"},
      {R"({"symbol":[5],"underlyingSymbol":[],"marketAddress":[],"underlyingAddress":[]})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"symbol":"x","underlyingSymbol":[],"marketAddress":[],"underlyingAddress":[]})",
       "error: invalid type: string \"x\", expected a sequence"},
      {R"([[],[],[]])", "error: invalid length 3, expected struct GQlCompoundV2MarketList with 4 elements"},
      {R"([[],[],[],[],[]])", "error: invalid length 5, expected fewer elements in array"},
      {"5", "error: invalid type: integer `5`, expected struct GQlCompoundV2MarketList"},
  };
  for (const auto& [json, result] : cases) EXPECT_EQ(decoded<GQlCompoundV2MarketList>(json), result) << json;
}

// The element rules shared by the neighbouring answers, at their edges.
TEST(TwinDecoding, ElementRulesAtTheirEdges) {
  // Stops right after the blockNumber key, so each case supplies the number and the closing brace.
  // The other fields are valid, which leaves the number as the only thing tested.
  const std::string slot0_head =
      R"({"timestamp":"2024-01-01T00:00:00Z","tick":2,"sqrtPriceRatioX96":"3","blockNumber":)";
  // Lacks traceIndex and data, which each case must add, along with the closing brace.
  const std::string calls_head = R"({"timestamp":[],"blockNumber":[],"callName":[],"from":[],)";
  // The i64 column accepts its lowest value, -9223372036854775808, and refuses
  // 18446744073709551615, the largest unsigned 64-bit number, quoting it in full in the message.
  // For u32 the first refused value is 4294967296, one above the maximum accepted earlier. A
  // second "timestamp" key is not an error, because parsing has already reduced the two to one.
  const TwinCase cases[] = {
      {decoded<GQlUniswapV3PoolSlot0Data>, slot0_head + "18446744073709551615}",
       "error: invalid value: integer `18446744073709551615`, expected i64"},
      {decoded<GQlUniswapV3PoolSlot0Data>, slot0_head + "-9223372036854775808}",
       R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":-9223372036854775808,"tick":2,"sqrtPriceRatioX96":"3"})"},
      {decoded<GQlUniswapV3PoolSlot0Data>, slot0_head + "1e2}",
       "error: invalid type: floating point `100.0`, expected i64"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>, calls_head + R"("traceIndex":[4294967296],"data":[]})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>, calls_head + R"("traceIndex":[1.0],"data":[]})",
       "error: invalid type: floating point `1.0`, expected u32"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>, calls_head + R"("traceIndex":[],"data":[5]})",
       "error: invalid type: integer `5`, expected a map"},
      {decoded<GQlUniswapV3PoolCallsTimeseries>, calls_head + R"("traceIndex":[],"data":[],"x":1,"timestamp":[]})",
       R"({"timestamp":[],"blockNumber":[],"traceIndex":[],"callName":[],"from":[],"data":[]})"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":-1,"verified":true})",
       "error: invalid value: integer `-1`, expected u8"},
      {decoded<GQlTokenInfo>, R"({"address":"a","decimals":6,"verified":true,"name":5})",
       "error: invalid type: integer `5`, expected a string"},
      // A time offset needs its minutes.
      {decoded<GQlUniswapV3PoolSlot0Data>,
       R"({"timestamp":"2024-01-01T00:00:00+02","blockNumber":1,"tick":2,"sqrtPriceRatioX96":"3"})",
       "error: premature end of input"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.result) << c.json;
}

// A parsed answer tells each column's length: the column reserves it ahead (up to
// its cap) instead of growing entry by entry.
TEST(TwinDecoding, ColumnsReserveTheirLengthAhead) {
  std::string numbers;
  // Joins 0 to 999 with commas, leaving out the comma before the first number so that the text
  // stays a valid JSON array body.
  for (int i = 0; i < 1000; ++i) numbers += (i ? "," : "") + std::to_string(i);
  // Read with the default options, without asking for sorted objects; the two keys are distinct
  // and written in sorted order already, so nothing here depends on that setting.
  auto v = serial::read_json(R"({"number":[)" + numbers + R"(],"timestamp":[]})");
  // ASSERT ends the test at once, which matters because the next statement dereferences the parsed
  // value.
  ASSERT_TRUE(v);
  // Decodes the inner record directly, so the text has no blocksFromInterval member around it. The
  // typed result is kept, because its JSON form could not reveal how much storage was reserved.
  auto blocks = decode_twin<GQlBlocksFromInterval>(*v, serial::Secrets::none());
  ASSERT_TRUE(blocks) << blocks.error().text();
  EXPECT_EQ(blocks->number.size(), 1000u);
  // The exact match is the point of the test. A vector that doubles from one element would pass
  // through 512 and end at 1024, so a capacity of 1000 shows that the length was reserved before
  // filling. It also means the cap on reserving must not fall below 1000 entries.
  EXPECT_EQ(blocks->number.capacity(), 1000u);
}

}  // namespace
}  // namespace kvq::market_data
