// The stored forms of pool-call rows and the pool-call `Data` of a GraphQL answer,
// read with the texts of their failures.
#include <gtest/gtest.h>

#include <string>

#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_twin.hpp"
#include "kvq/market_data/rows/row_encoding.hpp"
#include "kvq/market_data/transport/graphql_envelope_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/serial/msgpack.hpp"
#include "market_data/reader_cases.hpp"

namespace kvq::market_data {
namespace {

using Rows = std::vector<UniswapV3PoolCallsRowData>;
using PoolCallsData = GraphQlData<"uniswapV3PoolCalls", GQlUniswapV3PoolCallsTimeseries>;

using test::packed_hex;

// b4 is a MessagePack string header with its length in the low five bits: 0xb4 - 0xa0 = 20, the
// number of characters in the time.
const std::string kPackedTime = "b4 323032312d30352d30355432313a34323a31315a";  // "2021-05-05T21:42:11Z"
// c4 starts a byte array whose length follows in one byte; 0x14 is 20, the size of an address.
const std::string kPackedFrom = "c4 14 0102030405060708090a0b0c0d0e0f1011121314";
const std::string kPackedName = "a4 6d696e74";  // "mint"
// 81 opens a map of one entry, and a1 61 is its one-letter key.
const std::string kPackedData = "81 a1 61 01";  // {"a": 1}

// Gives the error's text, or the rows written back as compact JSON. Going through JSON lets the
// tables compare values regardless of how they were packed.
std::string read_packed(const std::string& hex) {
  auto rows = serial::from_msgpack<Rows>(packed_hex(hex));
  if (!rows) return rows.error().text();
  return *serial::to_json(*rows);
}

// A row may be packed as an array of six values in field order or as a map; each case wraps its
// row in a one-element list, the leading 91. The expected texts are exact, so they also pin which
// check speaks first when a row has more than one fault.
TEST(PoolCallsRows, MessagePackFormsAndTheirTexts) {
  // The packed address bytes come out as prefixed lower-case hex, and the packed map as a plain
  // JSON object.
  const std::string row = R"({"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,)"
                          R"("call_name":"mint","from":"0x0102030405060708090a0b0c0d0e0f1011121314","data":{"a":1}})";
  // Too few values and too many give different texts. A byte array in place of a row is read as a
  // sequence of numbers, so c4 01 07 offers 7 as the timestamp. With keys 0, 1, 4 and 5, both
  // trace_index and call_name are absent, and the earlier field is reported. An integer may be
  // packed wider than it needs, as ce00000001 for 1, but cf0000000100000000 is 2^32, one above the
  // u32 limit. Bytes can serve as a string only if they are valid text, which fffe isn't.
  const struct {
    std::string hex;
    std::string result;
  } cases[] = {
      {"90", "[]"},
      {"c4 00", "[]"},
      {"91 96 " + kPackedTime + " 07 01 " + kPackedName + kPackedFrom + kPackedData, "[" + row + "]"},
      // map form: names or positions as keys, other keys skipped with their values
      {"91 87 a4 64617461" + kPackedData + " 00 " + kPackedTime + " 01 07 02 01 a9 63616c6c5f6e616d65" + kPackedName +
           " 04" + kPackedFrom + " 06 93 01 02 03",
       "[" + row + "]"},
      {"91 87 a4 64617461" + kPackedData + " 00 " + kPackedTime + " 01 07 02 01 03" + kPackedName + " 04" +
           kPackedFrom + " a7 756e6b6e6f776e c0",
       "[" + row + "]"},
      {"91 95 " + kPackedTime + " 07 01 " + kPackedName + kPackedFrom,
       "invalid length 5, expected struct UniswapV3PoolCallsRowData with 6 elements"},
      {"91 90", "invalid length 0, expected struct UniswapV3PoolCallsRowData with 6 elements"},
      {"91 97 " + kPackedTime + " 07 01 " + kPackedName + kPackedFrom + kPackedData + " c0",
       "array had incorrect length, expected 6"},
      {"91 c4 01 07", "invalid type: integer `7`, expected an RFC 3339 formatted date and time string"},
      {"91 c4 00", "invalid length 0, expected struct UniswapV3PoolCallsRowData with 6 elements"},
      {"91 c0", "invalid type: unit value, expected struct UniswapV3PoolCallsRowData"},
      {"91 84 00 " + kPackedTime + " 01 07 04" + kPackedFrom + " 05" + kPackedData, "missing field `trace_index`"},
      {"91 83 04" + kPackedFrom + " 00 " + kPackedTime + " 04" + kPackedFrom, "duplicate field `from`"},
      {"91 81 c3 00", "invalid type: boolean `true`, expected field identifier"},
      {"91 81 ff 00", "invalid type: integer `-1`, expected field identifier"},
      {"91 96 " + kPackedTime + " 07 ce00000001 " + kPackedName + kPackedFrom + kPackedData,
       "[" + row.substr(0, 0) +
           R"({"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,)"
           R"("call_name":"mint","from":"0x0102030405060708090a0b0c0d0e0f1011121314","data":{"a":1}})" +
           "]"},
      {"91 96 " + kPackedTime + " 07 cf0000000100000000 " + kPackedName + kPackedFrom + kPackedData,
       "invalid value: integer `4294967296`, expected u32"},
      {"91 96 " + kPackedTime + " ff 01 " + kPackedName + kPackedFrom + kPackedData,
       "invalid value: integer `-1`, expected u64"},
      {"91 96 " + kPackedTime + " 07 01 " + kPackedName + " c4 13 02030405060708090a0b0c0d0e0f1011121314" + kPackedData,
       "could not convert slice to array"},
      {"91 96 " + kPackedTime + " 07 01 c4 02 fffe" + kPackedFrom + kPackedData,
       "invalid value: byte array, expected a string"},
      {"91 96 " + kPackedTime + " 07 01 " + kPackedName + kPackedFrom + " a3 7b7d7d",
       R"(invalid type: string "{}}", expected a map)"},
      {"dc 000f4240 96 " + kPackedTime + " 07 01 " + kPackedName + kPackedFrom + kPackedData, ""},
  };
  for (const auto& c : cases) {
    const std::string got = read_packed(c.hex);
    // An empty expected text asks only that reading fails and leaves the message open; other cases
    // compare the whole text.
    if (c.result.empty())
      EXPECT_FALSE(serial::from_msgpack<Rows>(packed_hex(c.hex))) << c.hex;  // ends early after one row
    else
      EXPECT_EQ(got, c.result) << c.hex;
  }
}

// The same row type read from JSON, where each error also carries its position. Columns count from
// 1 and mark the last character read: in [7] the 7 is column 2, and a missing field is noticed at
// the closing brace, column 96 in that case.
TEST(PoolCallsRows, JsonFormsAndTheirTexts) {
  // The address is accepted without a prefix and in upper case, and written back with one in lower
  // case. Unknown members are dropped and the keys of data come out sorted. In the second case the
  // range error wins although later fields are missing too, since a value is checked as it is read
  // and absence only at the end of the object. The data field must be an object; the string "{}"
  // isn't parsed a second time.
  const struct {
    std::string json;
    std::string result;
  } cases[] = {
      {R"([{"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,"call_name":"mint",)"
       R"("from":"0102030405060708090A0B0C0D0E0F1011121314","data":{"b":[],"a":null},"extra":1}])",
       R"([{"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,"call_name":"mint",)"
       R"("from":"0x0102030405060708090a0b0c0d0e0f1011121314","data":{"a":null,"b":[]}}])"},
      {R"([{"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":4294967296}])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 78"},
      {R"([{"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,"call_name":"m","from":[1,2]}])",
       "invalid length 2, expected exactly 20 bytes at line 1 column 98"},
      {R"([{"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,"call_name":"m","data":{}}])",
       "missing field `from` at line 1 column 96"},
      {R"([{"timestamp":"2021-05-05T21:42:11Z","block_number":7,"trace_index":1,"call_name":"m","from":true}])",
       "invalid type: boolean `true`, expected 20 bytes, represented as a hex string of length 40, an array of u8, "
       "or raw bytes at line 1 column 97"},
      {R"([["2021-05-05T21:42:11Z",7,1,"mint"]])",
       "invalid length 4, expected struct UniswapV3PoolCallsRowData with 6 elements at line 1 column 36"},
      {R"([["2021-05-05T21:42:11Z",7,1,"mint","0102030405060708090a0b0c0d0e0f1011121314","{}"]])",
       R"(invalid type: string "{}", expected a map at line 1 column 83)"},
      {R"([7])", "invalid type: integer `7`, expected struct UniswapV3PoolCallsRowData at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto rows = serial::from_json<Rows>(c.json);
    // Rows and errors share one expected column, as in the packed table.
    EXPECT_EQ(rows ? *serial::to_json(*rows) : rows.error().text(), c.result) << c.json;
  }
}

// An answer as the exchange parses it (objects sorted, members met in byte order).
std::string pool_calls_response(std::string_view json) {
  // Sorting decides which of two faults is met first: "data" comes before "errors" whatever order
  // the text has.
  auto v = serial::read_json(json, {.sort_objects = true});
  // A separate text for a typing mistake in the table itself, so it can't pass for a decoding
  // failure.
  if (!v) return "bad test JSON";
  auto r = decode_twin<Response<PoolCallsData>>(*v, serial::Secrets::none());
  if (!r) return r.error().text();
  // Reduces a decoded answer to which of its parts are present: "data", "no data", or either
  // followed by " errors". An empty error list still counts as present.
  return std::string(r->data ? "data" : "no data") + (r->errors ? " errors" : "");
}

TEST(PoolCallsRows, DataOfTheAnswer) {
  // Six empty columns are the smallest complete value of the answer's one field.
  const std::string twin = R"({"timestamp":[],"blockNumber":[],"traceIndex":[],"callName":[],"from":[],"data":[]})";
  // An object may leave out everything, so {} decodes, but the positional form needs exactly three
  // elements even when all are null. Names are matched by case: "Data" is skipped as unknown,
  // which leaves no data, while a misspelt uniswapV3PoolCalls inside data leaves a required field
  // missing. A null there is refused as well, because the columns aren't optional; only data
  // itself may be null.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "no data"},
      {"[null, null, null]", "no data"},
      {R"({"data": null, "errors": null, "extensions": null})", "no data"},
      {R"({"Data": {}})", "no data"},
      {R"({"data": {"uniswapV3PoolCalls": )" + twin + R"(, "other": 1}})", "data"},
      {R"({"data": [)" + twin + "]}", "data"},
      {R"({"data": {}})", "missing field `uniswapV3PoolCalls`"},
      {R"({"data": {"uniswapv3PoolCalls": {}}})", "missing field `uniswapV3PoolCalls`"},
      {R"({"data": {"uniswapV3PoolCalls": null}})",
       "invalid type: null, expected struct GQlUniswapV3PoolCallsTimeseries"},
      {R"({"data": []})", "invalid length 0, expected struct Data with 1 element"},
      {R"({"data": [)" + twin + "," + twin + "]}", "invalid length 2, expected fewer elements in array"},
      {"[null, null]", "invalid length 2, expected struct Response with 3 elements"},
      {"[null, null, null, 1]", "invalid length 4, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct Response)"},
      // `data` is met before `errors`: its failure is the one reported
      {R"({"errors": {}, "data": {}})", "missing field `uniswapV3PoolCalls`"},
      {R"({"errors": {}})", "invalid type: map, expected a sequence"},
      {R"({"data": {"uniswapV3PoolCalls": )" + twin + R"(}, "errors": []})", "data errors"},
  };
  // The JSON is added to a failure message, as several cases share the same expected text.
  for (const auto& [json, expected] : cases) EXPECT_EQ(pool_calls_response(json), expected) << json;
}

}  // namespace
}  // namespace kvq::market_data
