// The token queries: their fixed texts, the service's rows as records, the row
// decoder on both databases, and both paths against the test services (ranking and
// whitelist fallback on the SQL path, every answer form on the GraphQL path).
#include <gtest/gtest.h>

#include <algorithm>

#include "kvq/market_data/queries/token_info/all_token_info_query.hpp"
#include "kvq/market_data/queries/token_info/token_info_query.hpp"
#include "kvq/market_data/rows/row_encoding.hpp"
#include "kvq/market_data/template/template_engine.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/fixture_text.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

std::string fixture(const std::string& name) { return test::fixture_text("market_data/" + name); }

using testing::addr;

// The address of kWethJson as bytes, for lookups by address and for the MessagePack texts.
const core::EthAddr kWethAddr = addr("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2");

using test::shown;

// These two records are in the exact form the writer gives: no spaces, fields in this order, the
// address in lower case. They are compared as whole strings, so a change in the field order breaks
// many tests at once.
const std::string kUsdcJson =
    R"({"address":"0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48","name":"USD Coin","symbol":"USDC","decimals":6,)"
    R"("verified":true})";
const std::string kWethJson =
    R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":"Wrapped Ether","symbol":"WETH",)"
    R"("decimals":18,"verified":true})";

TEST(TokenQueries, TextsAreExact) {
  // The sizes count every character, line breaks included, so an added space in the query text is
  // noticed.
  EXPECT_EQ(kTokenInfoQuery.size(), 270u);
  EXPECT_EQ(std::ranges::count(kTokenInfoQuery, '\n'), 11);
  EXPECT_EQ(kAllTokenInfoQuery.size(), 198u);
  // The request bodies were written by Python's json from the query texts.
  EXPECT_EQ(graphql_request_body(kTokenInfoQuery, *serial::to_json(TokenInfoVariables{"Ethereum", "USDC"})),
            fixture("requests/token_info_usdc.json"));
  EXPECT_EQ(graphql_request_body(kAllTokenInfoQuery, *serial::to_json(AllTokenInfoVariables{"Ethereum"})),
            fixture("requests/all_token_info.json"));
  // Just the lengths are pinned for the SQL templates; their words are checked in rendered form by
  // statement_texts_test.cpp.
  EXPECT_EQ(kTokenInfoTemplate.size(), 1160u);
  EXPECT_EQ(kAllTokenInfoSql.size(), 197u);
}

// The record as the cache stores it: read from either JSON form with the address in
// any accepted spelling, written back in one form only.
TEST(TokenQueries, RecordFormsReadAndWriteBack) {
  // Forty upper-case digits without a prefix. The cases put "0x" in front or leave it off, and the
  // expected records show them in lower case.
  const std::string digits = "C02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2";
  struct Case {
    std::string json;
    std::string result;  // compact JSON written back, or the reader's error
  };
  // Fields may come in any order, unknown ones such as "extra" are skipped, and an absent name or
  // symbol reads as null, while a missing `verified` is an error. The array form goes by position,
  // needs all five elements and here gives the address as 20 numbers. Decimals must fit 0 to 255,
  // so 256 and -1 are refused.
  const Case cases[] = {
      {R"({"verified":true,"decimals":18,"extra":[1],"symbol":"WETH","address":"0x)" + digits + R"(","name":null})",
       R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":null,"symbol":"WETH","decimals":18,)"
       R"("verified":true})"},
      {R"({"address":")" + digits + R"(","decimals":255,"verified":false})",
       R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":null,"symbol":null,"decimals":255,)"
       R"("verified":false})"},
      {R"([[192,42,170,57,178,35,254,141,10,14,92,79,39,234,217,8,60,117,108,194],"n",null,0,true])",
       R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":"n","symbol":null,"decimals":0,)"
       R"("verified":true})"},
      {R"({"address":"0x)" + digits + R"(","decimals":18})", "error: missing field `verified`"},
      {R"({"address":"0x)" + digits + R"(","decimals":18,"decimals":18,"verified":true})",
       "error: duplicate field `decimals`"},
      {R"(["0x)" + digits + R"(",null,null,18])", "error: invalid length 4, expected struct TokenInfo with 5 elements"},
      {R"({"address":"0x)" + digits + R"(","decimals":256,"verified":true})",
       "error: invalid value: integer `256`, expected u8"},
      {R"({"address":"0x)" + digits + R"(","decimals":-1,"verified":true})",
       "error: invalid value: integer `-1`, expected u8"},
  };
  for (const Case& c : cases) {
    auto read = row_from_json<TokenInfo>(c.json);
    // The reader's message goes on with " at line" and a position, which is cut off here. Where
    // that part is missing, find gives npos and substr keeps the whole message.
    EXPECT_EQ(read ? *serial::to_json(*read)
                   : "error: " + read.error().text().substr(0, read.error().text().find(" at line")),
              c.result)
        << c.json;
  }
  // Refused spellings: an upper-case "0X", then 39, 41 and 42 digits after a proper prefix.
  for (const std::string& address : {"0X" + digits, "0x" + digits.substr(1), "0x" + digits + "0", "0x" + digits + "00"})
    EXPECT_FALSE(row_from_json<TokenInfo>(R"({"address":")" + address + R"(","decimals":1,"verified":true})"))
        << address;

  // MessagePack: a five-element array, the address as 20 raw bytes, decimals in their
  // shortest form, nil for an absent name.
  const auto bytes = [](const TokenInfo& t) {
    // append_msgpack adds to the string it is given, so each record starts from an empty one.
    std::string out;
    EXPECT_TRUE(append_msgpack(t, out));
    return out;
  };
  // c4 opens a binary value with a one-byte length, and 14 in hex is the 20 bytes that follow.
  const std::string address = "\xc4\x14" + std::string(kWethAddr.bytes().begin(), kWethAddr.bytes().end());
  // 95 opens an array of five, c0 is nil for the absent name, a1 a text of one byte, and c3 is
  // true. 255 takes two bytes, cc ff.
  EXPECT_EQ(bytes({kWethAddr, std::nullopt, "W", 255, true}), "\x95" + address + "\xc0\xa1W\xcc\xff\xc3");
  // An empty name is written as the empty text a0 and stays distinct from the absent symbol's c0.
  // 127 is the largest number that fits in a single byte.
  EXPECT_EQ(bytes({kWethAddr, "", std::nullopt, 127, false}), "\x95" + address + "\xa0\xc0\x7f\xc2");
  // A map of three fields in another order is read too, with name and symbol absent. Letters that
  // are hex digits, as in "dec" and "add", are written as escapes because a C++ hex escape would
  // otherwise swallow them.
  auto from_map =
      row_from_msgpack<TokenInfo>("\x83\xa8verified\xc2\xa8\x64\x65\x63imals\x06\xa7\x61\x64\x64ress" + address);
  ASSERT_TRUE(from_map) << from_map.error().text();
  EXPECT_EQ(*from_map, (TokenInfo{kWethAddr, std::nullopt, std::nullopt, 6, false}));
}

// The lookup's conditions as rendered: whitelist lines only with the flag, the address
// in lower-case digits, the symbol as given (quotes doubled by the engine).
TEST(TokenQueries, LookupConditionsFollowTheDescriptor) {
  TemplateEngine engine(TextEscaping::MySql);
  ASSERT_TRUE(engine.add_template("t", kTokenInfoTemplate));
  // Renders the whole lookup and cuts out the lines between "WHERE TRUE" and the closing
  // parenthesis, so the expectations need not repeat the rest of the template.
  const auto conditions = [&](const TokenDescriptor& token, bool whitelist) {
    auto sql = engine.render("t", token_info_context(token, whitelist));
    EXPECT_TRUE(sql) << sql.error().to_string();
    // 11 is the length of "WHERE TRUE" and its line break, so the cut starts on the line after it.
    const std::size_t from = sql->find("WHERE TRUE\n") + 11;
    return sql->substr(from, sql->find("    )\n") - from);
  };
  // Four places follow one another: verified, cmc_id, address and symbol. A condition that does
  // not apply leaves its indentation and line break behind, hence the lines of four blanks.
  EXPECT_EQ(conditions(addr("0xABABABABABABABABABABABABABABABABABABABAB"), false),
            "    \n    \n     AND address = lower('0xabababababababababababababababababababab') \n    \n");
  EXPECT_EQ(conditions(std::string("US DC"), true),
            "     AND verified = 1 \n     AND cmc_id is not NULL \n    \n     AND symbol = 'US DC' \n");
  // The quotes in the symbol come out doubled, so the entire text stays inside one SQL string.
  EXPECT_EQ(conditions(std::string("x' OR '1'='1"), false),
            "    \n    \n    \n     AND symbol = 'x'' OR ''1''=''1' \n");
}

TEST(TokenQueries, ServiceRowsBecomeRecords) {
  // Builds the service's answer, one vector per field. The number of addresses is chosen apart
  // from that of the other four columns, which lets a case make them unequal. Row i has i
  // decimals, odd rows are verified, and row 0 has no name.
  const auto columns = [](std::vector<std::string> addresses, std::size_t others) {
    GQlAllTokenInfo c;
    c.address = std::move(addresses);
    for (std::size_t i = 0; i < others; ++i) {
      c.name.emplace_back(i == 0 ? std::nullopt : std::optional<std::string>("n"));
      c.symbol.emplace_back("S");
      c.decimals.push_back(static_cast<std::uint8_t>(i));
      c.verified.push_back(i % 2 == 1);
    }
    return c;
  };
  const std::string a = "0x" + std::string(40, 'A'), b = "0x" + std::string(40, '0');
  struct Case {
    GQlAllTokenInfo columns;
    std::string result;
  };
  // One bad address fails the conversion as a whole: in the last case the first address is good,
  // yet an error comes back and no partial list.
  const Case cases[] = {
      {columns({a, b}, 2),
       R"([{"address":"0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":null,"symbol":"S","decimals":0,"verified":false},)"
       R"({"address":"0x0000000000000000000000000000000000000000","name":"n","symbol":"S","decimals":1,"verified":true}])"},
      {columns({}, 0), "[]"},
      // Three addresses and two of everything else: an error, not two tokens.
      {columns({a, b, a}, 2),
       "error: allTokenInfo columns of unequal length: address 3, name 2, symbol 2, decimals 2, verified 2"},
      {columns({a, b}, 3),
       "error: allTokenInfo columns of unequal length: address 2, name 3, symbol 3, decimals 3, verified 3"},
      {columns({a, std::string(40, '0')}, 2), "error: input string has an invalid prefix"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(tokens_from_columns(c.columns)), c.result);

  // The same conversion for a single record, with 255 as the largest decimals.
  const auto converted = [](std::string address) {
    return shown(token_info_from_twin({std::move(address), std::nullopt, std::nullopt, 255, true}));
  };
  EXPECT_EQ(converted(a), R"({"address":"0x)" + std::string(40, 'a') +
                              R"(","name":null,"symbol":null,"decimals":255,"verified":true})");
  // The service's addresses must start with exactly "0x". The bare digits refused on the next line
  // are accepted by the record reader in RecordFormsReadAndWriteBack.
  EXPECT_EQ(converted("0X" + std::string(40, 'a')), "error: input string has an invalid prefix");
  EXPECT_EQ(converted(std::string(40, 'a')), "error: input string has an invalid prefix");
  // A digit short and two digits over give the same message, though 39 digits do not even make
  // whole bytes.
  EXPECT_EQ(converted("0x" + std::string(39, 'a')), "error: input string has an invalid number of bytes");
  EXPECT_EQ(converted("0x" + std::string(42, 'a')), "error: input string has an invalid number of bytes");
  // The position counts from 0 after the prefix: four a's fill 0 to 3, so g is at 4. The total is
  // still 40 digits, which leaves the bad digit as the sole cause.
  EXPECT_EQ(converted("0xaaaag" + std::string(35, 'a')), "error: Invalid byte g at position 4");
}

// ---- against the test services

DirectConnectionDescriptor direct(bool postgres, bool starrocks) {
  // A side that is not asked for stays empty, as does one whose server is not configured. The
  // StarRocks side is reached through the MySQL port of the test services.
  DirectConnectionDescriptor d;
  if (postgres) d.postgres = test::server(DbKind::Postgres);
  if (starrocks) d.starrocks = test::server(DbKind::StarRocks);
  return d;
}

// One row decoded on either database: address bytes, name, symbol, decimals and the
// listed flag as SQL literals of that database (NULL where absent).
struct RowCase {
  std::string address_hex;
  std::optional<std::string> name, symbol, decimals, listed;
  std::string result;
};

// Writes the row as a SELECT without a table, so the decoder meets real column types from each
// server. Postgres gets a cast on every value, NULLs included, to fix the type; the other server
// takes plain literals. The trailing 99 is a sixth column that must not disturb the record.
std::string select_row(DbKind kind, const RowCase& c) {
  const bool pg = kind == DbKind::Postgres;
  const auto text = [&](const std::optional<std::string>& v) {
    // The text goes between quotes unescaped, so a case's name or symbol must not contain a quote.
    return v ? "'" + *v + "'" + (pg ? "::text" : "") : std::string(pg ? "NULL::text" : "NULL");
  };
  const auto integer = [&](const std::optional<std::string>& v, const char* pg_type) {
    return v.value_or("NULL") + (pg ? pg_type : "");
  };
  const std::string address = pg ? "'\\x" + c.address_hex + "'::bytea" : "X'" + c.address_hex + "'";
  return "SELECT " + address + ", " + text(c.name) + ", " + text(c.symbol) + ", " + integer(c.decimals, "::int8") +
         ", " + integer(c.listed, "::int4") + ", 99";
}

TEST(TokenQueriesDb, RowDecoderOnBothDatabases) {
  // Must come before the servers are used: the loop dereferences test::server without a check.
  KVQ_REQUIRE_SERVERS();
  // No prefix, since the digits go into a binary literal. Two digits are one byte: substr(2)
  // leaves 19 bytes and a leading "00" makes 21.
  const std::string weth = "c02aaa39b223fe8d0a0e5c4f27ead9083c756cc2";
  // Column numbers in the errors count from 0: address 0, decimals 3, listed flag 4. NULL is
  // accepted for name, symbol and decimals but not for the flag.
  const RowCase cases[] = {
      {weth, "Wrapped Ether", "WETH", "18", "1", kWethJson},
      // 19 bytes are right-aligned; NULL decimals are 18; a flag other than 1 is false.
      {weth.substr(2), std::nullopt, std::nullopt, std::nullopt, "0",
       R"({"address":"0x002aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":null,"symbol":null,"decimals":18,)"
       R"("verified":false})"},
      {weth, "", "", "0", "2",
       R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":"","symbol":"","decimals":0,)"
       R"("verified":false})"},
      {weth, "W E", "X", "255", "1",
       R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":"W E","symbol":"X","decimals":255,)"
       R"("verified":true})"},
      {"00" + weth, "n", "s", "6", "1",
       "error: error occurred while decoding column 0: input string has an invalid number of bytes"},
      {weth, "n", "s", "300", "1",
       "error: error occurred while decoding column 3: token decimals 300 outside 0 to 255"},
      {weth, "n", "s", "-1", "1", "error: error occurred while decoding column 3: token decimals -1 outside 0 to 255"},
      {weth, "n", "s", "6", std::nullopt,
       "error: error occurred while decoding column 4: unexpected null; try decoding as an optional value"},
  };
  for (const DbKind kind : {DbKind::Postgres, DbKind::StarRocks}) {
    auto connection = connect_database(*test::server(kind), kind);
    ASSERT_TRUE(connection) << connection.error().to_string();
    for (const RowCase& c : cases) {
      const std::string sql = select_row(kind, c);
      auto rows = fetch_sql_rows(*connection, SqlText{"", sql});
      // Exactly one row is required before front() is read.
      ASSERT_TRUE(rows && rows->size() == 1) << sql;
      auto record = decode_token_info_row(rows->front());
      EXPECT_EQ(record ? *serial::to_json(*record) : "error: " + record.error().to_string(), c.result) << sql;
    }
  }
}

// Counts events equal to the full line with level, target and message, so a reworded warning would
// count as 0 and fail the cases that expect 1.
std::size_t multiple_occurrence_warnings() {
  const auto events = testing::captured_events();
  return static_cast<std::size_t>(std::ranges::count(
      events,
      "WARN tessarul_io::token_infos::token_info: Multiple occurrences found; returns the most valuable "
      "transaction amount"));
}

TEST(TokenQueriesDb, SqlLookupRanksCandidates) {
  KVQ_REQUIRE_SERVERS();
  auto databases = connect_databases(direct(true, true));
  ASSERT_TRUE(databases) << databases.error().to_string();
  struct Case {
    TokenDescriptor token;
    bool whitelist;
    std::string result;
    std::size_t warnings;
  };
  // The warning is expected where more than one candidate is left to rank. With the whitelist the
  // look-alike USDC is filtered out beforehand, so that lookup expects 0. This function does a
  // single lookup: UNLISTED with the whitelist gives null, with no second try. Symbols are matched
  // by case, so "usdc" finds nothing.
  const Case cases[] = {
      {std::string("USDC"), true, kUsdcJson, 0},
      // Without the whitelist the look-alike's larger volume of the last 24 hours wins.
      {std::string("USDC"), false,
       R"({"address":"0x0bad0000000000000000000000000000000000c0","name":"USD Coin","symbol":"USDC","decimals":6,)"
       R"("verified":false})",
       1},
      {kWethAddr, true, kWethJson, 0},
      {std::string("UNLISTED"), true, "null", 0},
      {std::string("UNLISTED"), false,
       R"({"address":"0x00000000000000000000000000000000000ab1e0","name":"Listed Nowhere","symbol":"UNLISTED",)"
       R"("decimals":9,"verified":false})",
       0},
      {std::string("BARE"), false,
       R"({"address":"0x00000000000000000000000000000000000ba5e0","name":null,"symbol":"BARE","decimals":18,)"
       R"("verified":false})",
       0},
      // No volume at all: the listed one, then the smaller address.
      {std::string("TIE"), false,
       R"({"address":"0x0000000000000000000000000000000000000002","name":"Tie Two","symbol":"TIE","decimals":2,)"
       R"("verified":true})",
       1},
      {std::string("usdc"), false, "null", 0},
      {std::string("x' OR '1'='1"), false, "null", 0},
  };
  for (const Case& c : cases) {
    // Capture starts anew for each case, so that a warning is counted for the lookup that caused
    // it.
    testing::start_capture();
    EXPECT_EQ(shown(request_token_info(*databases, c.token, c.whitelist)), c.result) << token_text(c.token);
    EXPECT_EQ(multiple_occurrence_warnings(), c.warnings) << token_text(c.token);
  }
}

TEST(TokenQueriesDb, QueriesOverSql) {
  KVQ_REQUIRE_SERVERS();
  const ConnectionDescriptor both = direct(true, true);
  // Goes through token_info, which tries the whitelist first and then looks again without it.
  const auto lookup = [](const ConnectionDescriptor& c, const TokenDescriptor& token) {
    return shown(token_info(c, Blockchain::Ethereum, token));
  };
  EXPECT_EQ(lookup(both, std::string("USDC")), kUsdcJson);
  // Not whitelisted: found by the second lookup.
  EXPECT_EQ(lookup(both, std::string("UNLISTED")),
            R"({"address":"0x00000000000000000000000000000000000ab1e0","name":"Listed Nowhere","symbol":"UNLISTED",)"
            R"("decimals":9,"verified":false})");
  // Null is the answer when neither lookup finds the symbol; it is not an error.
  EXPECT_EQ(lookup(both, std::string("NOPE")), "null");
  // Two different failures: with Postgres alone there is a database but no template for it, and
  // with neither there is no database at all.
  EXPECT_EQ(lookup(direct(true, false), std::string("USDC")),
            "error: No matching DB driver for available SQL templates");
  EXPECT_EQ(lookup(direct(false, false), std::string("USDC")), "error: No analytical database is available");

  auto all = all_token_info(both, Blockchain::Ethereum);
  ASSERT_TRUE(all) << all.error().to_string();
  std::vector<std::string> symbols;
  for (const TokenInfo& t : *all) symbols.push_back(t.symbol.value_or("-"));
  // The expected order fits ascending addresses: the tiny TIE ones, then ab1e0, ba5e0, the two
  // USDC at 0bad and a0b8, and last WETH at c02a. The symbol alone does not tell the two USDC rows
  // apart.
  EXPECT_EQ(symbols, (std::vector<std::string>{"TIE", "TIE", "TIE", "UNLISTED", "BARE", "USDC", "USDC", "WETH"}));
  EXPECT_EQ(*serial::to_json(all->back()), kWethJson);
  EXPECT_EQ(shown(all_token_info(direct(true, false), Blockchain::Ethereum)),
            "error: No matching DB driver for available SQL templates");
}

TEST(TokenQueriesGraphQl, AnswersOfTheService) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  // The fixture's name picks the answer, whatever token is asked for: the lookup below is for
  // USDC, yet the positional answer carries the WETH address.
  const auto one = [](std::string_view fixture_name) {
    return shown(token_info(*test::graphql_endpoint(fixture_name), Blockchain::Ethereum, std::string("USDC")));
  };
  const auto all = [](std::string_view fixture_name) {
    return shown(all_token_info(*test::graphql_endpoint(fixture_name), Blockchain::Ethereum));
  };
  // The raw response in this message is laid out over several lines, unlike the one-line JSON of
  // the deserialization error at the end of this test.
  const std::string missing_data = "error: Query failed: missing data\nRaw response: {\n  \"data\": null\n}";
  EXPECT_EQ(one("token_info_usdc"), kUsdcJson);
  EXPECT_EQ(one("token_info_none"), "null");
  // A data object without the expected field means "no such token" for the single lookup. The list
  // query treats the same answer as an error, as its last cases show.
  EXPECT_EQ(one("all_token_info_no_data"), "null");
  EXPECT_EQ(one("token_info_positional"),
            R"({"address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2","name":null,"symbol":null,"decimals":18,)"
            R"("verified":false})");
  EXPECT_EQ(one("token_info_no_prefix"), "error: input string has an invalid prefix");
  EXPECT_EQ(one("missing_data"), missing_data);
  // A failure's URL never shows the endpoint's user-info.
  auto with_login = *test::graphql_endpoint("status_503");
  // The login goes in right after the scheme, at index 8, where a URL carries its user-info.
  with_login.url.insert(std::string_view("https://").size(), "user:secret@");
  const std::string failure = shown(token_info(with_login, Blockchain::Ethereum, std::string("USDC")));
  // The message must name the host directly after the scheme, with the login gone. The rest,
  // starting at the port, is left open.
  EXPECT_TRUE(
      failure.starts_with("error: Request failed with status: 503 Service Unavailable\nURL: https://localhost:"))
      << failure;
  // Searches the full message, so the password may not turn up in a later line either.
  EXPECT_EQ(failure.find("secret"), std::string::npos) << failure;

  // The list keeps the service's order, here WETH before USDC, and is not sorted by address. BARE
  // has the service's 0 decimals, where the SQL lookup gives 18.
  EXPECT_EQ(all("all_token_info"),
            "[" + kWethJson + "," + kUsdcJson +
                R"(,{"address":"0x00000000000000000000000000000000000ba5e0","name":null,"symbol":"BARE","decimals":0,)"
                R"("verified":false}])");
  EXPECT_EQ(all("all_token_info_positional"), "[" + kWethJson + "]");
  EXPECT_EQ(all("all_token_info_empty"), "[]");
  // Unequal columns and a missing prefix give the same messages as in ServiceRowsBecomeRecords,
  // now by way of a real HTTP answer.
  EXPECT_EQ(all("all_token_info_unequal"),
            "error: allTokenInfo columns of unequal length: address 3, name 2, symbol 2, decimals 2, verified 2");
  EXPECT_EQ(all("all_token_info_no_prefix"), "error: input string has an invalid prefix");
  EXPECT_EQ(all("all_token_info_no_data"),
            "error: Failed to deserialize response. Error: missing field `allTokenInfo`\nJSON: {\"data\":{}}");
  EXPECT_EQ(all("missing_data"), missing_data);
}

}  // namespace
}  // namespace kvq::market_data
