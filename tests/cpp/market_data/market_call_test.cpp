// The typed market call (its JSON form both ways) and the decoding of market-call rows
// of the analytical database.
#include <gtest/gtest.h>

#include "kvq/market_data/queries/compound_v2_market_calls/market_call.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_call_row_decoding.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/rows/u256_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

// Takes the parse result without checking it, so `text` must be valid JSON; some cases below are
// malformed calls, none is malformed JSON.
serial::Value json_value(std::string_view text) {
  serial::JsonReadOptions sorted;
  sorted.sort_objects = true;
  return *serial::read_json(text, sorted);
}

// The call as its JSON form, or the decoding's failure.
std::string decoded(std::string_view text) {
  // Success and failure share one string, so a table row can expect either. An accepted call is
  // written out again, which shows its normal form: an amount of 1000 comes back as 0x3e8.
  auto call = CompoundV2MarketCall::from_json_value(json_value(text));
  if (!call) return call.error();
  return *serial::to_json(call->to_json_value());
}

const std::string kAddr = "0x" + std::string(38, '0') + "ab";

// The cast needs the kinds to be numbered from 0 without gaps up to `kMarketCallKinds`. The loop
// leaves addresses and amounts zero, so it checks names and member sets; the written texts after
// it pin a full set of values.
TEST(MarketCall, EveryVariantRoundTrips) {
  for (std::size_t i = 0; i < kMarketCallKinds; ++i) {
    CompoundV2MarketCall call;
    call.kind = static_cast<MarketCallKind>(i);
    const std::string written = *serial::to_json(call.to_json_value());
    auto back = CompoundV2MarketCall::from_json_value(json_value(written));
    ASSERT_TRUE(back) << written << ": " << back.error();
    // Members a variant lacks stay zero, so the calls compare equal.
    EXPECT_EQ(*back, call) << written;
  }
  // The members follow in the order borrower, collateral, amount. The zero collateral is written
  // with all its 40 digits and the largest amount with 64, whereas smaller amounts drop leading
  // zeros, as in 0x3e8.
  CompoundV2MarketCall liquidate{
      MarketCallKind::LiquidateBorrowCerc20, *parse_prefixed_address(kAddr), {}, wideint::U256::max()};
  EXPECT_EQ(*serial::to_json(liquidate.to_json_value()),
            R"({"data":{"borrower":"0x00000000000000000000000000000000000000ab",)"
            R"("cTokenCollateral":"0x0000000000000000000000000000000000000000","repayAmount":"0x)" +
                std::string(64, 'f') + R"("},"name":"LiquidateBorrowCerc20"})");
  // A default call is a MintCeth, and this kind without arguments writes an empty object, not
  // null.
  EXPECT_EQ(*serial::to_json(CompoundV2MarketCall{}.to_json_value()), R"({"data":{},"name":"MintCeth"})");
}

TEST(MarketCall, AmountNotations) {
  // The first is a JSON number, the rest are strings. All mean 1000: 0x3e8 is 768 + 224 + 8, and
  // 0o1750 is 512 + 448 + 40. Underscores are skipped, and 0X is read like 0x.
  for (const char* amount :
       {"1000", R"("1000")", R"("1_000")", R"("0x3e8")", R"("0X3E8")", R"("0o1750")", R"("0b1111101000")"})
    EXPECT_EQ(decoded(std::string(R"({"name":"MintCerc20","data":{"mintAmount":)") + amount + "}}"),
              R"({"data":{"mintAmount":"0x3e8"},"name":"MintCerc20"})")
        << amount;
  // An empty string and a bare prefix count as zero instead of failing.
  for (const char* zero : {R"("")", R"("0x")", "0"})
    EXPECT_EQ(decoded(std::string(R"({"name":"BorrowCerc20","data":{"borrowAmount":)") + zero + "}}"),
              R"({"data":{"borrowAmount":"0x0"},"name":"BorrowCerc20"})")
        << zero;
}

// Texts are matched word for word, so the cases also pin which check comes first: an empty
// LiquidateBorrowCerc20 lacks all three members and the text names the borrower; once that is
// given, it names the collateral. A bare number of 2^64 no longer fits a 64-bit integer, reaches
// the decoder as floating point and is refused, so an amount that large has to be a string.
TEST(MarketCall, DecodingFailures) {
  const std::string names =
      "one of `MintCerc20`, `RedeemCerc20`, `RedeemUnderlyingCerc20`, `BorrowCerc20`, `RepayBorrowCerc20`, "
      "`RepayBorrowBehalfCerc20`, `LiquidateBorrowCerc20`, `MintCeth`, `LiquidateBorrowCeth`, `RepayBorrowBehalfCeth`";
  // A one and 64 zero digits is 2^256, one more than the largest U256. The quotes belong to the
  // value, because it serves both as JSON and as the quoted text in the message.
  const std::string big = std::string(R"(")") + "0x1" + std::string(64, '0') + R"(")";
  const struct {
    std::string json;
    std::string result;
  } cases[] = {
      // F1, F2: the tag first, then the content.
      {R"({"data":{}})", "missing field `name`"},
      {R"({"name":"MintCeth"})", "missing field `data`"},
      {R"({"name":"mintCerc20","data":{}})", "unknown variant `mintCerc20`, expected " + names},  // F3
      {R"({"name":{},"data":{}})", "invalid value: map, expected map with a single key"},         // F4
      {R"({"name":{"MintCeth":null,"BorrowCerc20":null},"data":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name":{"MintCeth":1},"data":{}})", "invalid type: integer `1`, expected unit"},  // F5
      {R"({"name":{"Mint":null},"data":{}})", "unknown variant `Mint`, expected " + names},
      {R"({"name":7,"data":{}})", "invalid type: integer `7`, expected string or map"},  // F6
      {R"([7,{}])", "invalid type: integer `7`, expected variant identifier"},           // F7
      {R"("MintCeth")",
       "invalid type: string \"MintCeth\", expected adjacently tagged enum CompoundV2MarketCall"},    // F8
      {R"(["MintCeth"])", "invalid length 1, expected adjacently tagged enum CompoundV2MarketCall"},  // F9
      {R"(["MintCeth",{},{}])", "invalid length 3, expected fewer elements in array"},                // F10
      {R"({"name":"MintCeth","data":[]})",
       "invalid type: sequence, expected struct variant CompoundV2MarketCall::MintCeth"},  // F11
      {R"({"name":"LiquidateBorrowCerc20","data":{}})", "missing field `borrower`"},       // F12
      {R"({"name":"LiquidateBorrowCerc20","data":{"borrower":")" + kAddr + R"("}})",
       "missing field `cTokenCollateral`"},
      {R"({"name":"MintCerc20","data":{"mintAmount":-1}})",
       "invalid type: integer `-1`, expected a 32 byte hex string"},  // F13
      {R"({"name":"MintCerc20","data":{"mintAmount":18446744073709551616}})",
       "invalid type: floating point `1.8446744073709552e19`, expected a 32 byte hex string"},
      {R"({"name":"MintCerc20","data":{"mintAmount":"-1"}})",
       "invalid value: string \"-1\", expected a 32 byte hex string"},  // F14
      {R"({"name":"MintCerc20","data":{"mintAmount":)" + big + "}}",
       "invalid value: string " + big + ", expected a 32 byte hex string"},
      {R"({"name":"RepayBorrowBehalfCeth","data":{"borrower":"0xabc"}})", "odd number of digits"},  // F15
      {R"({"name":"RepayBorrowBehalfCeth","data":{"borrower":"0X)" + std::string(40, 'a') + R"("}})",
       "invalid string length"},  // F16
      {R"({"name":"RepayBorrowBehalfCeth","data":{"borrower":"0x0g)" + std::string(38, 'a') + R"("}})",
       "invalid character 'g' at position 1"},  // F17
      {R"({"name":"RepayBorrowBehalfCeth","data":{"borrower":[1,2]}})", "invalid length 2, expected exactly 20 bytes"},
      {R"({"name":"RepayBorrowBehalfCeth","data":{"borrower":true}})",
       "invalid type: boolean `true`, expected 20 bytes, represented as a hex string of length 40, an array of u8, "
       "or raw bytes"},  // F19
      // Accepted forms: extra members anywhere, upper-case digits, no prefix, the {tag: null} tag.
      {R"({"x":1,"name":"MintCeth","data":{"y":2}})", R"({"data":{},"name":"MintCeth"})"},
      {R"({"name":{"RepayBorrowBehalfCeth":null},"data":{"borrower":")" + std::string(38, '0') + R"(AB"}})",
       R"({"data":{"borrower":")" + kAddr + R"("},"name":"RepayBorrowBehalfCeth"})"},
      {R"(["RepayBorrowBehalfCeth",{"borrower":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,171]}])",
       R"({"data":{"borrower":")" + kAddr + R"("},"name":"RepayBorrowBehalfCeth"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.json), c.result) << c.json;
}

// These texts are read as decimal only: `0x10`, accepted as a call amount, fails here. Missing
// text is a result of its own, apart from both zero and failure.
TEST(MarketCall, DecimalValueTexts) {
  const auto parsed = [](std::optional<std::string> text) {
    auto v = parse_u256_decimal_text(text);
    if (!v) return v.error();
    return *v ? wideint::to_string(**v) : std::string("absent");
  };
  EXPECT_EQ(parsed(std::nullopt), "absent");
  EXPECT_EQ(parsed("1_000"), "1000");
  EXPECT_EQ(parsed(""), "0");
  EXPECT_EQ(parsed(wideint::to_string(wideint::U256::max())), wideint::to_string(wideint::U256::max()));
  // This is 2^256, one past the largest value, and it gets its own message apart from bad digits.
  EXPECT_EQ(parsed("115792089237316195423570985008687907853269984665640564039457584007913129639936"),
            "number too large to fit in target type");
  for (const char* bad : {"0x10", "12a", "-1", "1.5", " 1"}) EXPECT_EQ(parsed(bad), "invalid digit found in string");
}

// One market-call row: block time, block number, transaction index, selector, from,
// market address, call data, value.
std::string market_call_row_sql(int replace = -1, std::string with = "") {
  // Positions here are the column numbers in the decoder's messages. The borrower's upper-case
  // digits come back in lower case, and the `extra` member is dropped.
  std::vector<std::string> c = {"TIMESTAMP'2021-03-04 05:06:07'",
                                "CAST(12000000 AS SIGNED)",
                                "CAST(3 AS INT)",
                                "'2608f818'",
                                "X'" + std::string(40, 'a') + "'",
                                "X'" + std::string(40, 'b') + "'",
                                R"('{"borrower":"0x)" + std::string(40, 'C') + R"(","repayAmount":1000,"extra":[1]}')",
                                "'1_000'"};
  // `with` is a SQL expression, not a value: text needs its own quotes, as in '-1' against a bare
  // NULL. A negative index replaces nothing; the highest allowed is 7.
  if (replace >= 0) c[static_cast<std::size_t>(replace)] = std::move(with);
  // No table is named, so the server answers with a single row, which `front` below relies on.
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < c.size(); ++i) sql += (i ? ", " : "") + c[i];
  return sql;
}

TEST(MarketCallRows, DecodeRealRows) {
  KVQ_REQUIRE_SERVERS();
  auto c = connect_database(*test::server(DbKind::StarRocks), DbKind::StarRocks);
  ASSERT_TRUE(c);
  // Yields the row as JSON or the failure's text. The "query failed" prefix keeps a refused
  // statement from passing for a decoding error.
  const auto decode = [&](const std::string& sql) {
    auto rows = fetch_sql_rows(*c, SqlText{"", sql});
    if (!rows) return "query failed: " + rows.error().to_string();
    auto row = map_market_call_row(rows->front());
    if (!row) return row.error();
    return *serial::to_json(*row);
  };
  const std::string head = R"({"call_name":"RepayBorrowBehalfCerc20","timestamp":"2021-03-04T05:06:07Z",)"
                           R"("block_number":12000000,"trace_index":3,"from":"0x)" +
                           std::string(40, 'a') + R"(","market_address":"0x)" + std::string(40, 'b') + R"(",)";
  const std::string data = R"("data":{"borrower":"0x)" + std::string(40, 'c') + R"(","repayAmount":"0x3e8"},)";
  // The largest U256 has 78 digits, so 79 nines overflow; like the other unreadable values they
  // become null while the row survives.
  const std::string huge = std::string(79, '9');
  // A selector in upper case, with a prefix or one digit short is unknown, and 42 hex digits make
  // an address of 21 bytes, one too many.
  const struct {
    int column;
    std::string with;
    std::string result;
  } cases[] = {
      {-1, "", head + data + R"("value":"0x3e8"})"},
      // The value is best effort.
      {7, "NULL", head + data + R"("value":null})"},
      {7, "'-1'", head + data + R"("value":null})"},
      {7, "'1.5'", head + data + R"("value":null})"},
      {7, "'" + huge + "'", head + data + R"("value":null})"},
      {7, "''", head + data + R"("value":"0x0"})"},
      {3, "'A0712D68'", "error occurred while decoding: Unknown call selector A0712D68"},
      {3, "'0xa0712d68'", "error occurred while decoding: Unknown call selector 0xa0712d68"},
      {3, "'a0712d6'", "error occurred while decoding: Unknown call selector a0712d6"},
      {4, "X'" + std::string(42, 'a') + "'",
       "error occurred while decoding column 4: input string has an invalid number of bytes"},
      {5, "X'" + std::string(42, 'a') + "'",
       "error occurred while decoding column 5: input string has an invalid number of bytes"},
      {6, "'[1]'", "error occurred while decoding column data: data field is not a JSON object"},
      {6, R"('{"data":{"repayAmount":1}}')", "error occurred while decoding column data: missing field `borrower`"},
      {1, "CAST(-1 AS SIGNED)",
       "error occurred while decoding column 1: out of range integral type conversion attempted"},
      {2, "CAST(-1 AS INT)", "error occurred while decoding column 2: out of range integral type conversion attempted"},
      {0, "NULL", "error occurred while decoding column 0: unexpected null; try decoding as an optional value"},
  };
  for (const auto& t : cases) EXPECT_EQ(decode(market_call_row_sql(t.column, t.with)), t.result) << t.with;
  // The selector is checked before the addresses.
  std::string both = market_call_row_sql(3, "'ffffffff'");
  // The 43 characters are the whole literal: X, a quote, 40 digits and a quote. With 21 bytes in
  // its place the row has two faults, and the selector's is the one reported.
  both.replace(both.find("X'" + std::string(40, 'a')), 43, "X'" + std::string(42, 'a') + "'");
  EXPECT_EQ(decode(both), "error occurred while decoding: Unknown call selector ffffffff");
  // MintCeth keeps no arguments, but they must form an object.
  EXPECT_EQ(decode(market_call_row_sql(3, "'1249c58b'")).find(R"("call_name":"MintCeth")"), 1u);
  // The row still carries a borrower and an amount; they are dropped and `data` is written empty.
  EXPECT_NE(decode(market_call_row_sql(3, "'1249c58b'")).find(R"("data":{},)"), std::string::npos);
  std::string mint_eth_text = market_call_row_sql(3, "'1249c58b'");
  // Cuts from the opening `'{` through the closing `}'`, hence the + 2, and puts in a JSON string:
  // valid JSON, but no object.
  mint_eth_text.replace(mint_eth_text.find("'{"), mint_eth_text.find("}'") + 2 - mint_eth_text.find("'{"), "'\"x\"'");
  EXPECT_EQ(decode(mint_eth_text), "error occurred while decoding column data: data field is not a JSON object");
}

}  // namespace
}  // namespace kvq::market_data
