/*
 * Checks the pool-calls query stage by stage: the GraphQL variables, the rendered StarRocks SQL,
 * the turning of columns into rows, the decoding of raw call rows, and the cached form. Most
 * checks flatten a result through pool_calls_outcome, so that rows and error texts can sit in one
 * table of expected strings. The PoolCallsQuery tests build their inputs in memory or from
 * fixtures, while each PoolCallsQueryServers test first names the servers it requires. The pool
 * address and the argument builder are shared, so a change to either shifts many expected texts at
 * once.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/fixture_text.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using test::shown;
using testing::addr;
using testing::at;

// Lower case and with its prefix, because the expected JSON below repeats it letter for letter;
// RowsFromColumns cuts off the first two characters to build malformed addresses from the bare
// digits.
constexpr std::string_view kCallsPool = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

// Each row as "time block/trace name from data", joined by "; ".
std::string pool_calls_outcome(const std::expected<PoolCalls, ErrorChain>& r) {
  // An error comes back through the same string as the rows, so one table column can expect
  // either.
  if (!r) return r.error().to_string();
  std::string text;
  for (const auto& row : *r) {
    if (!text.empty()) text += "; ";
    // Six characters of the address are the prefix and its first two bytes, as in 0xc364, enough
    // to tell the callers in these tests apart.
    text += sim::to_rfc3339(row.timestamp) + " " + std::to_string(row.block_number) + "/" +
            std::to_string(row.trace_index) + " " + row.call_name + " " + row.from.to_string().substr(0, 6) + " " +
            *serial::to_json(row.data);
  }
  // A successful but empty result gets its own words, so that it can't be mistaken for an error
  // whose text is empty.
  return text.empty() ? "no rows" : text;
}

// Only the start is required. Whatever is left out stays nullopt, which differs from a given 0:
// the variables test expects null for the one and 0 for the other.
PoolCallsArgs pool_call_args(BlockNumberOrTimestamp begin, std::optional<BlockNumberOrTimestamp> end = std::nullopt,
                             std::optional<std::uint32_t> limit = std::nullopt,
                             std::optional<std::uint32_t> offset = std::nullopt) {
  return {Asset{addr(kCallsPool)}, begin, end, limit, offset};
}

TEST(PoolCallsQuery, TextsAreFixed) {
  // The size catches a stray blank or line break even when fixture and constant are edited
  // together. The SQL is pinned by size alone here; its content is compared after rendering in
  // RendersTheGoldenStatements.
  EXPECT_EQ(kPoolCallsGraphQl.size(), 499u);
  EXPECT_EQ(kPoolCallsGraphQl, test::fixture_text("market_data/requests/pool_calls.graphql"));
  EXPECT_EQ(kPoolCallsStarRocksSql.size(), 5259u);
}

// Absent members are written as null, not dropped, and zeros survive as zeros. Block numbers
// become JSON strings while limit and offset stay numbers. Times take a blank and "UTC" in place
// of T and Z, and keep their fraction as .250 or .000001. In the last case the end lies before the
// begin, which shows that this step doesn't check the order of the range.
TEST(PoolCallsQuery, VariablesCarryAllFiveMembers) {
  const struct {
    PoolCallsArgs args;
    const char* json;
  } cases[] = {
      {pool_call_args(900u, std::nullopt, 50),
       R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin":"900","end":null,"limit":50,"offset":null})"},
      {pool_call_args(0u, 0u, 0, 0),
       R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin":"0","end":"0","limit":0,"offset":0})"},
      {pool_call_args(at("2021-05-05T00:00:00.250Z"), at("2021-05-05T00:00:00.000001Z"), std::nullopt, 100),
       R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","begin":"2021-05-05 00:00:00.250 UTC",)"
       R"("end":"2021-05-05 00:00:00.000001 UTC","limit":null,"offset":100})"},
  };
  for (const auto& c : cases) EXPECT_EQ(*serial::to_json(pool_calls_variables(c.args)), c.json);
}

// A StarRocks connection as the renderer sees it; nothing is ever sent on it.
DbConnections starrocks_of(std::string provider) {
  DbConnections set;
  DBConnectionDescriptor d;
  d.database = "eth";
  // Only "community" carries a version text; the other providers, the empty one included, get an
  // empty version, so the provider name is what sets those cases apart.
  set.starrocks =
      DbConnection{DbKind::StarRocks, nullptr, d, DBVersion{provider, provider == "community" ? "3.3" : ""}};
  return set;
}

// The cases of make_pool_calls_sql.py, which renders them with jinja2.
TEST(PoolCallsQuery, RendersTheGoldenStatements) {
  // The golden file is keyed by case name. An entry holds either "sql", the exact statement, or
  // "thrown", the message with which rendering must fail.
  const auto golden = serial::read_json(test::fixture_text("market_data/requests/pool_calls_sql.json"));
  ASSERT_TRUE(golden);
  const auto selectors = UniswapV3AbiDecoder::create()->pool_call_selectors();
  const auto t0 = at("2021-05-05T00:00:00Z");
  const auto t1 = at("2021-05-06T00:00:00.250Z");
  // Begin and end are paired as block or time in every combination, with open ends and with limit
  // and offset alone or together. Each name must exist as a key in the golden file; a case added
  // here without one stops the test at the null check below.
  const struct {
    const char* name;
    const char* provider;
    PoolCallsArgs args;
  } cases[] = {
      {"community_block_open", "community", pool_call_args(17000000u)},
      {"community_block_block_limit", "community", pool_call_args(12000000u, 12000100u, 50)},
      {"community_time_time_offset", "community", pool_call_args(t0, t1, std::nullopt, 100)},
      {"community_time_open_paged", "community",
       pool_call_args(at("2021-05-05T00:00:00.123456Z"), std::nullopt, 10, 0)},
      {"community_block_time", "community", pool_call_args(0u, at("2022-01-01T00:00:00.000000001Z"))},
      {"community_time_block", "community", pool_call_args(t0, 12500000u, 7, 3)},
      {"celerdata_block_open", "celerdata", pool_call_args(17000000u)},
      {"celerdata_time_time_offset", "celerdata", pool_call_args(t0, t1, std::nullopt, 100)},
      {"other_provider", "other", pool_call_args(1u)},
      {"no_provider", "", pool_call_args(1u)},
  };
  for (const auto& c : cases) {
    const auto set = starrocks_of(c.provider);
    auto prepared = run_starrocks_template(set, kPoolCallsStarRocksSql);
    ASSERT_TRUE(prepared);
    // Profiling has to be off here, as the rendered setup is expected to be empty further down.
    EXPECT_FALSE(prepared->profiling);
    auto sql = render_sql_template(*prepared, pool_calls_sql_context(c.args, selectors));
    const serial::Value* expected = golden->find(c.name);
    // Checked before its use, since the next line calls find through this pointer.
    ASSERT_NE(expected, nullptr) << c.name;
    // Finding "sql" decides the branch: with it the rendering must succeed and match byte for
    // byte, without it the rendering must fail.
    if (const serial::Value* text = expected->find("sql")) {
      ASSERT_TRUE(sql) << c.name << ": " << sql.error().to_string();
      EXPECT_EQ(sql->setup, "");
      EXPECT_EQ(sql->statement, text->as_text()) << c.name;
    } else {
      ASSERT_FALSE(sql) << c.name;
      // The throw's message, placed by the engine at the template's line.
      EXPECT_EQ(sql.error().to_string(),
                "error rendering template.sql:6: " + std::string(expected->find("thrown")->as_text()))
          << c.name;
    }
  }
}

// Builds n rows as six parallel columns of equal length. Row i has block 100 + i, trace index i,
// the name Mint for even i and swap for odd i, and i as its amount; so n = 2 gives 100/0 Mint and
// 101/1 swap.
GQlUniswapV3PoolCallsTimeseries pool_call_columns(std::size_t n) {
  GQlUniswapV3PoolCallsTimeseries t;
  for (std::size_t i = 0; i < n; ++i) {
    t.timestamp.push_back(GraphQlTime{at("2021-05-05T21:42:11Z")});
    t.block_number.push_back(static_cast<std::int64_t>(100 + i));
    t.trace_index.push_back(static_cast<std::uint32_t>(i));
    t.call_name.push_back(i % 2 ? "swap" : "Mint");
    t.from.push_back(std::string(kCallsPool));
    JsonObject data;
    // The amount is stored as text, hence the quotes around "0" and "1" in the expected rows.
    data.value.insert("amount", serial::Value::text(std::to_string(i)));
    t.data.push_back(std::move(data));
  }
  return t;
}

TEST(PoolCallsQuery, RowsFromColumns) {
  using T = GQlUniswapV3PoolCallsTimeseries;
  const std::string row0 = R"(2021-05-05T21:42:11Z 100/0 Mint 0x88e6 {"amount":"0"})";
  const std::string row1 = R"(2021-05-05T21:42:11Z 101/1 swap 0x88e6 {"amount":"1"})";
  // The 40 hex digits without their prefix, from which the cases make addresses with no prefix, a
  // wrong one, an odd digit count or a bad letter.
  const std::string digits = std::string(kCallsPool).substr(2);
  // Each case spoils one thing in a good two-row set. A length mismatch reports all six counts,
  // whether a column is short or long, but six empty columns are equal and give no rows. Address
  // letters may be upper case, the X of the prefix may not. Positions in the hex error count from
  // 0 after the prefix: 38 good digits put the first z at 38. Block numbers arrive signed, so -1
  // fails on conversion rather than wrapping.
  const struct {
    std::function<void(T&)> change;
    std::string result;
  } cases[] = {
      {[](T&) {}, row0 + "; " + row1},
      {[](T& t) { t.call_name.pop_back(); },
       "uniswapV3PoolCalls columns of unequal length: timestamp 2, blockNumber 2, traceIndex 2, callName 1, from 2, "
       "data 2"},
      {[](T& t) { t.timestamp.push_back(t.timestamp[0]); },
       "uniswapV3PoolCalls columns of unequal length: timestamp 3, blockNumber 2, traceIndex 2, callName 2, from 2, "
       "data 2"},
      {[](T& t) { t = T{}; }, "no rows"},
      {[](T& t) { t.from[0] = "0xC36442B4A4522E871399CD717ABDD847AB11FE88"; },
       R"(2021-05-05T21:42:11Z 100/0 Mint 0xc364 {"amount":"0"}; )" + row1},
      {[&](T& t) { t.from[1] = digits; }, "input string has an invalid prefix"},
      {[&](T& t) { t.from[1] = "0X" + digits; }, "input string has an invalid prefix"},
      {[&](T& t) { t.from[1] = "0x" + digits.substr(1); }, "input string has an invalid number of bytes"},
      {[&](T& t) { t.from[1] = "0x" + digits.substr(2) + "zz"; }, "Invalid byte z at position 38"},
      {[](T& t) { t.block_number[1] = -1; }, "out of range integral type conversion attempted"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because the change alters it and the conversion then consumes it.
    T twin = pool_call_columns(2);
    c.change(twin);
    EXPECT_EQ(pool_calls_outcome(gql_pool_calls_to_rows(std::move(twin))), c.result);
  }
}

// Needs no server: with neither connection described, the query ends in an error text before there
// is anything to ask.
TEST(PoolCallsQuery, NoStarRocksNoQuery) {
  EXPECT_EQ(pool_calls_outcome(
                uniswap_v3_pool_calls(DirectConnectionDescriptor{std::nullopt, std::nullopt}, pool_call_args(1u))),
            "StarRocks driver is not available");
}

TEST(PoolCallsQueryServers, GraphQlAnswers) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  // The fixture name picks the server's answer; the arguments are the same each time, so
  // differences in outcome come from the answer alone.
  const auto ask = [](const char* name) {
    return pool_calls_outcome(
        uniswap_v3_pool_calls(*test::graphql_endpoint(name), pool_call_args(12376729u, std::nullopt, 50)));
  };
  // The first two rows share block 12376729 and trace index 4 and both are kept, so rows aren't
  // merged by that pair. Call names keep the case the server sent, and an empty data object is a
  // valid row.
  EXPECT_EQ(ask("pool_calls"),
            R"(2021-05-05T21:42:11Z 12376729/4 Mint 0xc364 {"amount":"1000","recipient":)"
            R"("0xc36442b4a4522e871399cd717abdd847ab11fe88","tickLower":"-887220","tickUpper":"887220"}; )"
            R"(2021-05-05T21:42:11.250Z 12376729/4 swap 0xe592 {"amountSpecified":"-5","recipient":)"
            R"("0xe592427a0aece92de3edee1f18e0157c05861564","sqrtPriceLimitX96":"4295128740","zeroForOne":true}; )"
            R"(2021-05-05T22:00:00Z 12377000/0 Burn 0x0000 {})");
  EXPECT_EQ(ask("pool_calls_empty"), "no rows");
  EXPECT_EQ(ask("pool_calls_unequal"),
            "uniswapV3PoolCalls columns of unequal length: timestamp 3, blockNumber 3, traceIndex 3, callName 2, "
            "from 3, data 3");
  EXPECT_EQ(ask("pool_calls_bad_from"), "input string has an invalid prefix");
  EXPECT_EQ(ask("pool_calls_negative_block"), "out of range integral type conversion attempted");
  EXPECT_EQ(ask("missing_data"), "Query failed: missing data\nRaw response: {\n  \"data\": null\n}");
  EXPECT_EQ(
      ask("status_503"),
      "Request failed with status: 503 Service Unavailable\nURL: " + test::graphql_endpoint("status_503")->url +
          "\nHeaders: {\"content-type\": \"text/plain\", \"content-length\": \"20\"}\nBody: upstream unavailable");
  // Only the start is compared, which leaves the parser's own wording free to differ.
  EXPECT_TRUE(ask("malformed").starts_with("Failed to parse response as JSON. Error: ")) << ask("malformed");
  EXPECT_EQ(ask("pool_calls_errors"), "GraphQL errors returned: Unknown error");
  EXPECT_TRUE(ask("pool_info_none")
                  .starts_with("Failed to deserialize response. Error: missing field "
                               "`uniswapV3PoolCalls`"))
      << ask("pool_info_none");
  // The 33 characters end just after the N of the status text, so the URL, headers and body that
  // follow aren't pinned.
  EXPECT_EQ(ask("no_such_fixture").substr(0, 33), "Request failed with status: 404 N");
}

TEST(PoolCallsQueryServers, SendsTheQueryTextAndVariablesByteForByte) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto a = pool_call_args(900u, std::nullopt, 50);
  // The echo fixture hands the request body back inside its data, so the comparison sees exactly
  // what was sent, including member order and the lack of blanks.
  auto echoed =
      run_graphql_query<test::EchoData>(*test::graphql_endpoint("echo"), kPoolCallsGraphQl, pool_calls_variables(a));
  ASSERT_TRUE(echoed) << echoed.error().to_string();
  // The query text is escaped with the same serializer, so line breaks in it match in their
  // escaped form.
  EXPECT_EQ(echoed->data.value.body, R"({"query":)" + *serial::to_json(std::string(kPoolCallsGraphQl)) +
                                         R"(,"variables":{"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640",)"
                                         R"("begin":"900","end":null,"limit":50,"offset":null}})");
}

// The row stage on real MariaDB rows: a plain SELECT with the statement's five column
// types stands in for the template, whose functions only the analytical database has.
TEST(PoolCallsQueryServers, RawRowsDecodedFromMariaDb) {
  KVQ_REQUIRE_SERVERS();
  auto set = connect_databases(DirectConnectionDescriptor{std::nullopt, test::server(DbKind::StarRocks)});
  ASSERT_TRUE(set) << set.error().to_string();
  // One 32-byte ABI word as 64 hex zeros. Dropping two of them and adding 0A or 05 gives the words
  // 10 and 5; 58 Fs and FFFFF6 make -10 in two's complement. With the 4-byte selector, burn is 4 +
  // 3 * 32 = 100 bytes, the least the decoder accepts.
  const std::string word = std::string(64, '0');
  const std::string from20 = "C36442B4A4522E871399CD717ABDD847AB11FE88";
  // selector, then words: burn(-10, 10, 5)
  const std::string burn = "A34123A7" + std::string(58, 'F') + "FFFFF6" + word.substr(2) + "0A" + word.substr(2) + "05";
  // Arguments are pasted in as SQL expressions, not values, so a case can pass NULL or a hex
  // literal. The casts are signed to let -1 and -3 reach the decoder. Column order matters: the
  // errors name columns from 0, which makes from column 3 and input column 4.
  const auto row = [](std::string block, std::string index, std::string from, std::string input) {
    return "SELECT TIMESTAMP'2021-05-05 21:42:11.5', CAST(" + block + " AS SIGNED), CAST(" + index + " AS INT), " +
           from + ", " + input;
  };
  // Runs the path of a direct query after rendering: fetch a row stream, wrap it, decode each
  // call. A failed fetch returns early with its own text.
  const auto ask = [&](const std::string& sql) {
    auto rows = fetch_sql_row_stream(*set->starrocks, SqlText{"", sql});
    if (!rows) return rows.error().to_string();
    PoolRawCallStream stream(std::move(*rows));
    return pool_calls_outcome(decode_pool_raw_calls(stream));
  };
  const std::string burned = R"( Burn 0xc364 {"amount":"5","tickLower":"-10","tickUpper":"10"})";
  // A 19-byte address is padded with a zero byte on the left, so 6442... shows as 0x0064, while 21
  // bytes are refused. One byte after the burn arguments is accepted, one byte fewer is not. The
  // flash input is just a selector and still reports "not supported" instead of a length, so the
  // selector is judged first.
  const struct {
    std::string sql;
    std::string result;
  } cases[] = {
      {row("12376729", "4", "X'" + from20 + "'", "X'" + burn + "'") + " UNION ALL " +
           row("12376730", "0", "X'" + from20.substr(2) + "'", "X'" + burn + "00'"),
       "2021-05-05T21:42:11.500Z 12376729/4" + burned + "; 2021-05-05T21:42:11.500Z 12376730/0 Burn 0x0064 " +
           R"({"amount":"5","tickLower":"-10","tickUpper":"10"})"},
      {row("1", "0", "X'00" + from20 + "'", "X'" + burn + "'"),
       "error occurred while decoding column 3: input string has an invalid number of bytes"},
      {row("1", "0", "X'" + from20 + "'", "X'" + burn.substr(0, burn.size() - 2) + "'"),
       "Function burn input too short: 99 bytes, at least 100 expected"},
      {row("1", "0", "X'" + from20 + "'", "X'DEADBEEF'"), "Cannot match function selector 0xdeadbeef"},
      {row("1", "0", "X'" + from20 + "'", "X'490E6CBC'"), "Function flash not supported"},
      {row("-1", "0", "X'" + from20 + "'", "X'" + burn + "'"), "out of range integral type conversion attempted"},
      {row("1", "-3", "X'" + from20 + "'", "X'" + burn + "'"), "out of range integral type conversion attempted"},
      {row("NULL", "0", "X'" + from20 + "'", "X'" + burn + "'"),
       "error occurred while decoding column 1: unexpected null; try decoding as an optional value"},
      {row("1", "0", "NULL", "X'" + burn + "'"),
       "error occurred while decoding column 3: unexpected null; try decoding as an optional value"},
      {row("1", "0", "X'" + from20 + "'", "NULL"),
       "error occurred while decoding column 4: unexpected null; try decoding as an optional value"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.sql), c.result) << c.sql;
}

// A Postgres connection doesn't stand in for StarRocks here: the text is the same as with no
// connection at all.
TEST(PoolCallsQueryServers, PostgresAloneIsNoStarRocks) {
  KVQ_REQUIRE_SERVERS();
  EXPECT_EQ(pool_calls_outcome(uniswap_v3_pool_calls(
                DirectConnectionDescriptor{test::server(DbKind::Postgres), std::nullopt}, pool_call_args(1u))),
            "StarRocks driver is not available");
}

// Written live once, then read back in each cache format with nothing listening; the
// file is named as make_cache_names.py hashes the call (call_names.tsv).
TEST(PoolCallsQueryServers, CachedCallsReadBackWhatTheyWrote) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  // The offset is the largest 32-bit value, and limit is left absent, so the hashed call covers
  // both an extreme and a missing argument.
  const PoolCallsArgs a{Asset{addr(kCallsPool)}, std::uint64_t{0}, std::uint64_t{17000000}, std::nullopt, 4294967295u};
  for (const CacheFormat format : {CacheFormat::MessagePack, CacheFormat::JSON}) {
    // A fresh directory per format keeps the entry list at one name. Both formats use the same
    // file name, so in a shared directory the second write would meet the first one's file.
    testing::ScratchDir cache;
    CacheLoggerSettings settings;
    settings.cache_dir = cache.path();
    settings.cache_format = format;
    settings.cache_action = CacheAction::Write;
    const auto live =
        shown(uniswap_v3_pool_calls_cached(TessarulConfig{settings, *test::graphql_endpoint("pool_calls")}, a));
    // Makes sure that rows came back. Without it, two identical error texts could pass the final
    // comparison.
    ASSERT_TRUE(live.starts_with("[{")) << live;
    EXPECT_EQ(cache.entries(), std::vector<std::string>{"uniswap_v3_pool_calls-A0A1EADABC8DE35F"});
    settings.cache_action = CacheAction::Read;
    // Nothing can be fetched through this endpoint, so an equal result has to come from the cache.
    // It also shows that the endpoint isn't part of the file's name, as the write used another
    // one.
    const ConnectionDescriptor stopped = EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt};
    EXPECT_EQ(shown(uniswap_v3_pool_calls_cached(TessarulConfig{settings, stopped}, a)), live);
  }
}

}  // namespace
}  // namespace kvq::market_data
