/*
 * Checks the liquidity positions query from the request it sends to the rows it returns, by way of
 * GraphQL, SQL and the cache. The first tests need no server: they compare the request texts, the
 * rendered SQL, the turning of parallel columns into rows, and the cached JSON and MessagePack.
 * The later ones require test servers, whose answers must give the same row shape and the same
 * error texts. Results and errors are compared as one string, so an exact message is part of what
 * is checked. The last test writes answers to a cache directory and then reads them back, in that
 * order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_query.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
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

// Kept with its 0x prefix, which address parsing and the owner column need; the SQL context takes
// the digits alone. The same address also stands as the owner in the rows below.
constexpr std::string_view kPositionsPool = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

TEST(LiquidityPositionsQuery, TextsAndVariables) {
  // The sizes catch any change inside the texts that the comparisons of their start and end would
  // miss, so an edit to either query has to change the number here too.
  EXPECT_EQ(kLiquidityPositionsGraphQl.size(), 371u);
  EXPECT_TRUE(kLiquidityPositionsGraphQl.starts_with("\n    query($contract: String!,\n          $at: String!) {\n"));
  EXPECT_TRUE(kLiquidityPositionsGraphQl.ends_with("            nbEvent\n        }\n    }"));
  EXPECT_EQ(kLiquidityPositionsStarRocksSql.size(), 3653u);
  const Asset pool{addr(kPositionsPool)};
  // The query declares "at" as a String, so a block number is sent quoted, as "17", and a time as
  // "2023-05-01 12:00:00 UTC", not in the ISO form it was parsed from.
  EXPECT_EQ(*serial::to_json(liquidity_positions_variables(pool, std::uint64_t{17})),
            R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","at":"17"})");
  EXPECT_EQ(*serial::to_json(liquidity_positions_variables(pool, at("2023-05-01T12:00:00Z"))),
            R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","at":"2023-05-01 12:00:00 UTC"})");
}

// The two bounds of make_sql_goldens.py, rendered by jinja2.
TEST(LiquidityPositionsQuery, RendersTheGoldenStatements) {
  const auto golden = serial::read_json(test::fixture_text("market_data/requests/liquidity_positions_sql.json"));
  ASSERT_TRUE(golden);
  // No server is contacted: the connection carries a null pointer and an empty descriptor, and
  // only its kind and version are filled in for preparing the template.
  DbConnections set;
  set.starrocks = DbConnection{DbKind::StarRocks, nullptr, DBConnectionDescriptor{}, DBVersion{"community", "3.3"}};
  auto prepared = run_sql_template(set, "", kLiquidityPositionsStarRocksSql);
  ASSERT_TRUE(prepared);
  const auto text = [](std::string_view v) { return TemplateValue::of(serial::Value::text(v)); };
  // A context holds either block_number or timestamp, never both; the contract address, common to
  // both, is added in the loop.
  const std::pair<const char*, std::map<std::string, TemplateValue>> cases[] = {
      {"block", {{"block_number", TemplateValue::of(serial::Value::uint(17000000))}}},
      {"timestamp", {{"timestamp", text("2023-05-01 12:00:00 UTC")}}},
  };
  // Bound by value because the table is const and the context still has to take the address.
  for (auto [name, context] : cases) {
    // substr(2) drops the "0x": the template is given the 40 hex digits alone.
    context.emplace("contract_address", text(kPositionsPool.substr(2)));
    auto sql = render_sql_template(*prepared, context);
    ASSERT_TRUE(sql) << name;
    EXPECT_EQ(sql->statement, golden->find(name)->find("sql")->as_text()) << name;
  }
}

// Builds n rows as eight columns of equal length. Row 0 has no token id and row i has the id i, so
// two rows cover both the null and the present case; the other values repeat. Tests start from
// this valid answer and spoil one thing in it.
GQlUniswapV3PoolLiquidityPositions position_columns(std::size_t n) {
  GQlUniswapV3PoolLiquidityPositions t;
  for (std::size_t i = 0; i < n; ++i) {
    t.token_id.push_back(i == 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(i)));
    t.owner.push_back(std::string(kPositionsPool));
    t.tick_lower.push_back(-10);
    t.tick_upper.push_back(10);
    t.lp_amount.push_back("1.50");
    t.initial_timestamp.push_back(GraphQlTime{at("2021-05-05T21:42:11Z")});
    t.latest_timestamp.push_back(GraphQlTime{at("2021-05-06T00:00:00Z")});
    t.nb_event.push_back(2);
  }
  return t;
}

TEST(LiquidityPositionsQuery, RowsFromColumns) {
  using T = GQlUniswapV3PoolLiquidityPositions;
  // The row that position_columns gives at index 0. The amount must keep its trailing zero,
  // "1.50", as the conversion does not normalise it.
  const std::string row0 =
      R"({"token_id":null,"owner":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","tick_lower":-10,"tick_upper":10,)"
      R"("lp_amount":"1.50","initial_timestamp":"2021-05-05T21:42:11Z","latest_timestamp":"2021-05-06T00:00:00Z",)"
      R"("nb_event":2})";
  // The first two changes replace the whole answer, with one row and with none; the others spoil a
  // single value. The bad values sit in the second row, so a good first row must not turn the
  // result into a partial list. "0x" and 42 digits make 21 bytes, one more than an address has.
  const struct {
    std::function<void(T&)> change;
    std::string result;
  } cases[] = {
      {[](T& t) { t = position_columns(1); }, "[" + row0 + "]"},
      {[](T& t) { t = T{}; }, "[]"},
      {[](T& t) { t.lp_amount.pop_back(); },
       "error: uniswapV3PoolLiquidityPositions columns of unequal length: tokenId 2, owner 2, tickLower 2, "
       "tickUpper 2, lpAmount 1, initialTimestamp 2, latestTimestamp 2, nbEvent 2"},
      {[](T& t) { t.owner[1] = std::string(kPositionsPool).substr(2); }, "error: input string has an invalid prefix"},
      {[](T& t) { t.owner[1] = "0x" + std::string(42, 'a'); }, "error: input string has an invalid number of bytes"},
      {[](T& t) { t.token_id[1] = -1; }, "error: out of range integral type conversion attempted"},
      {[](T& t) { t.lp_amount[1] = "x"; }, "error: " + BigDecimal::parse("x", serial::Secrets::none()).error()},
  };
  // The twin is built anew for each case, because the conversion takes it by move and the change
  // must not carry over to the next case.
  for (const auto& c : cases) {
    T twin = position_columns(2);
    c.change(twin);
    EXPECT_EQ(shown(positions_from_twin(std::move(twin), serial::Secrets::none())), c.result);
  }
}

// The cache's JSON rows: "token_id" always written, null for none, and optional when
// read; every other member required.
TEST(LiquidityPositionsQuery, CacheJsonRows) {
  using Rows = std::vector<UniswapV3PoolTokenidsRowData>;
  EXPECT_EQ(*serial::to_json(Rows{}), "[]");
  // The members shared by the cases, without token_id and nb_event. The column in the missing
  // field error depends on its length: 15 characters before it, 186 in it, and the closing brace
  // at column 202.
  const std::string tail =
      R"("owner":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","tick_lower":-1,"tick_upper":1,"lp_amount":"1.5",)"
      R"("initial_timestamp":"2021-05-05T21:42:11Z","latest_timestamp":"2021-05-06T00:00:00Z")";
  const std::pair<std::string, std::string> cases[] = {
      {"[{" + tail + R"(,"nb_event":2}])", R"([{"token_id":null,)" + tail + R"(,"nb_event":2}])"},
      {R"([{"token_id":null,)" + tail + R"(,"nb_event":2}])", R"([{"token_id":null,)" + tail + R"(,"nb_event":2}])"},
      {R"([{"token_id":7,)" + tail + "}]", "error: missing field `nb_event` at line 1 column 202"},
      {R"([{"token_id":7,"owner":5}])",
       "error: invalid type: integer `5`, expected 20 bytes, represented as a hex string of length 40, an array of "
       "u8, or raw bytes at line 1 column 24"},
  };
  // Rows that can be read are written out again, so the first case shows an absent token_id coming
  // back as an explicit null.
  for (const auto& [json, expected] : cases) {
    auto rows = serial::from_json<Rows>(json);
    EXPECT_EQ(rows ? *serial::to_json(*rows) : "error: " + rows.error().text(), expected) << json;
  }
  // MessagePack: an owner byte string of 19 bytes.
  const std::string short_owner = std::string("\x91\x98\xc0\xc4\x13", 5) + std::string(19, '\x01');
  // Nothing follows the owner's bytes, so the reader must refuse their length before it misses the
  // row's later members.
  EXPECT_EQ(serial::from_msgpack<Rows>(short_owner).error().text(), "could not convert slice to array");
}

TEST(LiquidityPositionsQueryServers, GraphQlAnswers) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  // The name picks the answer the test server gives; the pool and the block stay the same, so
  // differences in the result come from the answer alone.
  const auto ask = [](const char* name) {
    return shown(uniswap_v3_pool_liquidity_positions(*test::graphql_endpoint(name), Asset{addr(kPositionsPool)},
                                                     std::uint64_t{100}));
  };
  // Two rows with what the column test leaves out: an amount with an exponent, which stays "7e+20"
  // unexpanded, and a time with a fraction, which keeps its ".500".
  EXPECT_EQ(ask("positions"),
            R"([{"token_id":null,"owner":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","tick_lower":-887220,)"
            R"("tick_upper":887220,"lp_amount":"0.000123456789","initial_timestamp":"2021-05-05T21:42:11Z",)"
            R"("latest_timestamp":"2021-05-06T00:00:00Z","nb_event":1},{"token_id":42,)"
            R"("owner":"0xc36442b4a4522e871399cd717abdd847ab11fe88","tick_lower":-10,"tick_upper":10,)"
            R"("lp_amount":"7e+20","initial_timestamp":"2021-05-06T00:00:00.500Z",)"
            R"("latest_timestamp":"2021-05-07T00:00:00Z","nb_event":3}])");
  EXPECT_EQ(ask("positions_unequal"),
            "error: uniswapV3PoolLiquidityPositions columns of unequal length: tokenId 2, owner 2, tickLower 2, "
            "tickUpper 2, lpAmount 1, initialTimestamp 2, latestTimestamp 2, nbEvent 2");
  EXPECT_EQ(ask("positions_bad_owner"), "error: input string has an invalid number of bytes");
  EXPECT_EQ(ask("positions_negative_token"), "error: out of range integral type conversion attempted");
}

// The row mapper on plain SELECTs with the statement's nine column types: the
// template itself needs the analytical database's functions.
TEST(LiquidityPositionsQueryServers, RowsMappedFromMariaDb) {
  KVQ_REQUIRE_SERVERS();
  // The MariaDB server is reached through the StarRocks slot, so its rows go through the code that
  // reads StarRocks rows.
  auto set = connect_databases(DirectConnectionDescriptor{std::nullopt, test::server(DbKind::StarRocks)});
  ASSERT_TRUE(set);
  // The casts give the columns the types and the order the mapper expects, with a scaling of 12
  // first. COUNT(*) without a table is 1 and makes the statement an aggregate, so exactly one row
  // comes back, with an nb_event of 1.
  const auto row = [](std::string token, std::string owner, std::string liquidity) {
    return "SELECT CAST(12 AS SIGNED), CAST(" + token + " AS SIGNED), " + owner + ", CAST(-10 AS INT), " +
           "CAST(10 AS INT), CAST(" + liquidity + " AS DECIMAL(38)), TIMESTAMP'2021-05-05 21:42:11', " +
           "TIMESTAMP'2021-05-06 00:00:00', CAST(COUNT(*) AS INT)";
  };
  // A failed statement and a row that does not map both come back as text; at(0) relies on the
  // single row the statement yields.
  const auto ask = [&](const std::string& sql) -> std::string {
    auto rows = fetch_sql_rows(*set->starrocks, SqlText{"", sql});
    if (!rows) return rows.error().to_string();
    auto r = map_liquidity_position_row(rows->at(0));
    return r ? *serial::to_json(*r) : r.error().to_string();
  };
  const std::string owner20 = "X'88E6A0C2DDD26FEEB64F039A2C41296FCB3F5640'";
  // An owner of 19 bytes is filled up with a zero byte on the left, giving 0x00e6…, while one of
  // 21 bytes is refused even though its extra leading byte is zero. Only the token id may be null:
  // a null owner or liquidity is an error that names its column, 2 or 5.
  const struct {
    std::string sql;
    std::string result;
  } cases[] = {
      {row("NULL", owner20, "123456789"),
       R"({"token_id":null,"owner":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","tick_lower":-10,"tick_upper":10,)"
       R"("lp_amount":"0.000123456789","initial_timestamp":"2021-05-05T21:42:11Z",)"
       R"("latest_timestamp":"2021-05-06T00:00:00Z","nb_event":1})"},
      {row("42", "X'E6A0C2DDD26FEEB64F039A2C41296FCB3F5640'", "0"),
       R"({"token_id":42,"owner":"0x00e6a0c2ddd26feeb64f039a2c41296fcb3f5640","tick_lower":-10,"tick_upper":10,)"
       R"("lp_amount":"0","initial_timestamp":"2021-05-05T21:42:11Z",)"
       R"("latest_timestamp":"2021-05-06T00:00:00Z","nb_event":1})"},
      {row("1", "X'00" + std::string(owner20.substr(2)), "1"),
       "error occurred while decoding column 2: input string has an invalid number of bytes"},
      {row("-1", owner20, "1"),
       "error occurred while decoding column 1: out of range integral type conversion attempted"},
      {row("1", "NULL", "1"),
       "error occurred while decoding column 2: unexpected null; try decoding as an optional value"},
      {row("1", owner20, "NULL"),
       "error occurred while decoding column 5: unexpected null; try decoding as an optional value"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.sql), c.result) << c.sql;

  // The query has SQL for StarRocks only, so a descriptor with nothing but a Postgres server must
  // end in an error about the driver and not in an empty list.
  const DirectConnectionDescriptor postgres_only{test::server(DbKind::Postgres), std::nullopt};
  EXPECT_EQ(shown(uniswap_v3_pool_liquidity_positions(postgres_only, Asset{addr(kPositionsPool)}, std::uint64_t{1})),
            "error: No matching DB driver for available SQL templates");
}

// Both engine operations write once and then answer from their files with nothing
// listening, under the names of the independent hash (call_names.tsv).
TEST(LiquidityPositionsQueryServers, EngineOperationsReadBackWhatTheyWrote) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const Asset pool{addr(kPositionsPool)};
  testing::ScratchDir cache;
  CacheLoggerSettings settings;
  settings.cache_dir = cache.path();
  settings.cache_action = CacheAction::Write;
  // Captures the settings by reference and copies them into a new source at each call, so the
  // change from Write to Read further down takes effect in the sources made after it.
  const auto source = [&](const ConnectionDescriptor& connection) {
    return TessarulDataSource(std::make_shared<const TessarulConfig>(TessarulConfig{settings, connection}));
  };
  // The pool and the block are fixed here, as the pool and the time are for slot0 below, so the
  // reading pass makes the same calls as the writing pass and looks for the same files.
  const auto positions = [&](const TessarulDataSource& s) {
    return shown(s.uniswap_v3_pool_liquidity_positions_task(pool, std::uint64_t{100}));
  };
  const auto slot0 = [&](const TessarulDataSource& s) {
    return shown(s.uniswap_v3_pool_slot0_data_task(pool, at("2023-01-01T00:00:00.250Z")));
  };
  const std::string live_positions = positions(source(*test::graphql_endpoint("positions")));
  const std::string live_slot0 = slot0(source(*test::graphql_endpoint("slot0")));
  // The live answers must be real rows before they serve as the expected values; otherwise an
  // error given alike in both passes would count as a match.
  ASSERT_TRUE(live_positions.starts_with("[{")) << live_positions;
  ASSERT_TRUE(live_slot0.starts_with("{")) << live_slot0;
  // One file for each operation and nothing else in the directory. The names are written out in
  // full because a change in how they are formed would leave existing cache files unfound.
  EXPECT_EQ(cache.entries(), (std::vector<std::string>{"uniswap_v3_pool_liquidity_positions-5EDACC9BDC626D27",
                                                       "uniswap_v3_pool_slot0_data-86D8337EDFBF5567"}));
  settings.cache_action = CacheAction::Read;
  // Nothing is expected to listen on port 1, so a query sent there could not return these rows: an
  // equal answer has to come from the files.
  const ConnectionDescriptor stopped = EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt};
  EXPECT_EQ(positions(source(stopped)), live_positions);
  EXPECT_EQ(slot0(source(stopped)), live_slot0);
}

}  // namespace
}  // namespace kvq::market_data
