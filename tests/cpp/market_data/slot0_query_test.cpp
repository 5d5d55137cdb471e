/*
 * Checks how a pool's price and tick are asked for and decoded, over GraphQL and over SQL. The
 * first group works on fixed texts, variables, rendered statements and hand-made records, while
 * the second sends real requests to test servers. Both routes end in the same record type, which
 * slot0_outcome flattens to one line so that a record, an absent record and an error can be
 * compared as plain strings. The SQL route is tested twice: through the full query, then with the
 * row decoder alone on literal rows.
 */
#include <gtest/gtest.h>

#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_query.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/fixture_text.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::addr;
using testing::at;

constexpr std::string_view kSlot0Pool = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

// "time block tick price" with the price as its 32-bit digits, or the error.
std::string slot0_outcome(const std::expected<Slot0Answer, ErrorChain>& r) {
  // Two layers are unwrapped in turn: the outer one holds an error, the inner one is empty when
  // the query succeeded but found nothing.
  if (!r) return r.error().to_string();
  if (!*r) return "no record";
  return sim::to_rfc3339((*r)->timestamp) + " " + std::to_string((*r)->block_number) + " " +
         std::to_string((*r)->tick) + " " + *serial::to_json((*r)->sqrt_price_ratio_x96);
}

// The lengths and the ends pin both texts, so an edit that adds or drops even one space fails here
// and the numbers must be changed with it.
TEST(Slot0Query, TextsAreFixed) {
  EXPECT_EQ(kSlot0GraphQl.size(), 265u);
  EXPECT_TRUE(kSlot0GraphQl.starts_with("\n    query($contract: String!,\n          $at: String) {\n"));
  EXPECT_TRUE(kSlot0GraphQl.ends_with("            sqrtPriceRatioX96\n        }\n    }"));
  EXPECT_EQ(kSlot0StarRocksSql.size(), 1161u);
}

// The GraphQL variable is a String, so block 17 goes out as the quoted "17" and not as a number. A
// time is written with three decimals and a UTC suffix, so 1.5 seconds becomes 01.500, and no
// bound becomes null.
TEST(Slot0Query, VariablesSendTheBoundAsText) {
  const Asset pool{addr(kSlot0Pool)};
  const std::string contract = R"({"contract":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","at":)";
  EXPECT_EQ(*serial::to_json(slot0_variables(pool, std::nullopt)), contract + "null}");
  EXPECT_EQ(*serial::to_json(slot0_variables(pool, std::uint64_t{17})), contract + R"("17"})");
  EXPECT_EQ(*serial::to_json(slot0_variables(pool, at("2024-05-01T00:00:01.5Z"))),
            contract + R"("2024-05-01 00:00:01.500 UTC"})");
}

// The three branches of make_sql_goldens.py, rendered by jinja2.
TEST(Slot0Query, RendersTheGoldenStatements) {
  const auto golden = serial::read_json(test::fixture_text("market_data/requests/slot0_sql.json"));
  ASSERT_TRUE(golden);
  DbConnections set;
  DBConnectionDescriptor d;
  d.database = "eth";
  // The null pointer is enough here because the statement is only prepared and rendered, never
  // sent; the descriptor and version merely describe the database.
  set.starrocks = DbConnection{DbKind::StarRocks, nullptr, d, DBVersion{"community", "3.3"}};
  auto prepared = run_sql_template(set, "", kSlot0StarRocksSql);
  ASSERT_TRUE(prepared);
  const auto text = [](std::string_view v) { return TemplateValue::of(serial::Value::text(v)); };
  const std::pair<const char*, std::map<std::string, TemplateValue>> cases[] = {
      {"latest", {}},
      {"block", {{"block_number", TemplateValue::of(serial::Value::uint(17))}}},
      {"date", {{"date", text("2024-05-01 00:00:00.500 UTC")}}},
  };
  // Each case is copied, not referenced, because the array is const and the contract address is
  // still to be added to the context.
  for (auto [name, context] : cases) {
    // The template takes the address without its 0x prefix.
    context.emplace("contract_address", text(kSlot0Pool.substr(2)));
    auto sql = render_sql_template(*prepared, context);
    ASSERT_TRUE(sql) << name;
    EXPECT_EQ(sql->statement, golden->find(name)->find("sql")->as_text()) << name;
  }
}

TEST(Slot0Query, RecordFromTheTwin) {
  const auto twin = [](std::int64_t block, std::string price) {
    return GQlUniswapV3PoolSlot0Data{GraphQlTime{at("2024-01-01T00:00:00Z")}, block, -201234, std::move(price)};
  };
  // The price digits run from the least significant up: 79228162514264337593543950336 is 2^96,
  // hence three zero digits and then a 1, and zero has no digits at all. The case with block -1
  // and price "x" has two errors and expects the block's, so the block number must be converted
  // before the price. Signs and hexadecimal prefixes are refused in the price text.
  const std::pair<GQlUniswapV3PoolSlot0Data, std::string> cases[] = {
      {twin(17, "79228162514264337593543950336"), "2024-01-01T00:00:00Z 17 -201234 [0,0,0,1]"},
      {twin(0, "0"), "2024-01-01T00:00:00Z 0 -201234 []"},
      {twin(-1, "x"), "out of range integral type conversion attempted"},
      {twin(1, ""), "cannot parse integer from empty string"},
      {twin(1, "-5"), "invalid digit found in string"},
      {twin(1, "0x10"), "invalid digit found in string"},
  };
  for (const auto& [t, expected] : cases) {
    auto record = slot0_from_twin(t);
    // The record is wrapped as an answer so that the same formatter serves here and in the server
    // tests.
    EXPECT_EQ(slot0_outcome(record ? std::expected<Slot0Answer, ErrorChain>(*record)
                                   : std::expected<Slot0Answer, ErrorChain>(std::unexpected(record.error()))),
              expected);
  }
}

// A stored record's negative block number reads as 0, as the cache has always read
// it; high zero limbs of the price are dropped.
TEST(Slot0Query, StoredNegativeBlockSaturates) {
  // Unlike the GraphQL twin above, where block -1 is an error, a stored -5 must still load.
  auto record = serial::from_json<UniswapV3PoolSlot0Data>(
      R"({"timestamp":"2024-01-01T00:00:00Z","block_number":-5,"tick":-1,"sqrt_price_ratio_x96":[7,0,0]})");
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_EQ(record->block_number, 0u);
  EXPECT_EQ(record->sqrt_price_ratio_x96.digits, (std::vector<std::uint32_t>{7}));
}

// An answer without a pool is "no record", whereas a null data member is an error that carries the
// raw response.
TEST(Slot0QueryServers, GraphQlAnswers) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto ask = [](const char* name) {
    return slot0_outcome(
        uniswap_v3_pool_slot0_data(*test::graphql_endpoint(name), Asset{addr(kSlot0Pool)}, std::nullopt));
  };
  EXPECT_EQ(ask("slot0"), "2024-01-01T00:00:00Z 17000000 -201234 [2328595616,1442532339,183466]");
  EXPECT_EQ(ask("pool_info_none"), "no record");
  EXPECT_EQ(ask("missing_data"), "Query failed: missing data\nRaw response: {\n  \"data\": null\n}");
}

TEST(Slot0QueryServers, LatestLogOnMariaDb) {
  KVQ_REQUIRE_SERVERS();
  const DirectConnectionDescriptor starrocks{std::nullopt, test::server(DbKind::StarRocks)};
  const auto ask = [&](std::string_view pool, std::optional<BlockNumberOrTimestamp> bound) {
    return slot0_outcome(uniswap_v3_pool_slot0_data(starrocks, Asset{addr(pool)}, bound));
  };
  // Five digits of 4294967295 make 2^160 - 1, the largest price that fits in 160 bits, so a digit
  // lost or cut short on the way would show.
  const std::string latest = "2023-01-01T00:00:24Z 102 -7 [4294967295,4294967295,4294967295,4294967295,4294967295]";
  const std::string initialized = "2023-01-01T00:00:00Z 100 0 [0,0,0,1]";
  EXPECT_EQ(ask(kSlot0Pool, std::nullopt), latest);
  EXPECT_EQ(ask(kSlot0Pool, std::uint64_t{1000}), latest);
  // The bound is inclusive: block 102 still finds the log of block 102, 101 falls back to the one
  // of block 100, and 99 lies before both.
  EXPECT_EQ(ask(kSlot0Pool, std::uint64_t{102}), latest);
  EXPECT_EQ(ask(kSlot0Pool, std::uint64_t{101}), initialized);
  EXPECT_EQ(ask(kSlot0Pool, std::uint64_t{99}), "no record");
  // The date text ends in " UTC": MariaDB drops the suffix with a warning and compares
  // the date and time before it.
  EXPECT_EQ(ask(kSlot0Pool, at("2023-01-01T00:00:12Z")), initialized);
  // Times are inclusive as well, and half a second before the first log finds nothing.
  EXPECT_EQ(ask(kSlot0Pool, at("2023-01-01T00:00:24Z")), latest);
  EXPECT_EQ(ask(kSlot0Pool, at("2022-12-31T23:59:59.500Z")), "no record");
  // A log whose data is too short is reported as an error and not passed over as if the pool had
  // no record.
  EXPECT_EQ(ask("0x000000000000000000000000000000000000b0b0", std::nullopt),
            "error occurred while decoding: Missing word[4] as tick");
  EXPECT_EQ(ask("0x0000000000000000000000000000000000000001", std::nullopt), "no record");

  // The statement exists for StarRocks only, so a lone Postgres connection is refused with an
  // error about the missing driver match.
  const DirectConnectionDescriptor postgres_only{test::server(DbKind::Postgres), std::nullopt};
  EXPECT_EQ(slot0_outcome(uniswap_v3_pool_slot0_data(postgres_only, Asset{addr(kSlot0Pool)}, std::nullopt)),
            "No matching DB driver for available SQL templates");
}

// The row mapper on plain SELECTs with the four column types of the statement.
TEST(Slot0QueryServers, LogRowsDecodedFromMariaDb) {
  KVQ_REQUIRE_SERVERS();
  auto set = connect_databases(DirectConnectionDescriptor{std::nullopt, test::server(DbKind::StarRocks)});
  ASSERT_TRUE(set);
  const std::string init = "98636036cb66a9c19a37435efc1e90142190214e8abeb821bdba3f2990dd4c95";
  const std::string flash = "bdbdb71d7860376ba52b25a5028beea23581364a40522f6bcfb86bb1f2dca633";
  const std::string mint = "7a53080ba414158be7ec69b987b5fb7d07dee101fe85488f0853ae16239d0bde";
  // 64 hexadecimal digits are one 32-byte word, the unit of both topics and data.
  const std::string word0 = std::string(64, '0');
  // Builds a one-row SELECT from SQL fragments, not values, so callers bring their own quotes and
  // can pass NULL. The column order is time, block, topics, data, which the decoder relies on.
  const auto row = [](std::string block, std::string topics, std::string data) {
    return "SELECT TIMESTAMP'2023-01-01 00:00:00', CAST(" + block + " AS SIGNED), " + topics + ", " + data;
  };
  const auto ask = [&](const std::string& sql) -> std::string {
    auto rows = fetch_sql_rows(*set->starrocks, SqlText{"", sql});
    if (!rows) return rows.error().to_string();
    auto record = decode_slot0_from_log(rows->at(0));
    if (!record) return record.error().to_string();
    return std::to_string(record->block_number) + " " + std::to_string(record->tick);
  };
  // Two words: a zero price, then 58 + 6 = 64 F digits, which is -1 in two's complement and gives
  // the tick in "7 -1".
  const std::string init_data = "X'" + word0 + std::string(58, 'F') + "FFFFFF'";
  // The first topic selects the event, with or without 0x. Flash is refused by name, while Mint is
  // recognized but carries no tick and fails on that column. Columns in the messages count from 0,
  // so a null block is column 1 and null topics are column 2.
  const struct {
    std::string sql;
    std::string result;
  } cases[] = {
      {row("7", "'[\"0x" + init + "\"]'", init_data), "7 -1"},
      {row("7", "'[\"" + init + "\"]'", init_data), "7 -1"},
      {row("7", "'[]'", init_data), "error occurred while decoding: Missing topic 0"},
      {row("7", "'[\"0x" + flash + "\", \"0x" + word0 + "\", \"0x" + word0 + "\"]'", "X''"),
       "error occurred while decoding: Event Flash not supported"},
      {row("7", "'not json'", init_data), ""},
      {row("7", "'[\"0x12\"]'", init_data),
       "error occurred while decoding column topics: expected a JSON array of 32-byte values"},
      {row("7", "'[\"0x" + mint + "\", \"0x" + word0 + "\", \"0x" + word0 + "\", \"0x" + word0 + "\"]'",
           "X'" + word0 + word0 + word0 + word0 + "'"),
       "error occurred while decoding column tick: Failed to decode tick: missing tick field"},
      {row("-1", "'[\"0x" + init + "\"]'", init_data), "out of range integral type conversion attempted"},
      {row("NULL", "'[\"0x" + init + "\"]'", init_data),
       "error occurred while decoding column 1: unexpected null; try decoding as an optional value"},
      {row("7", "NULL", init_data),
       "error occurred while decoding column 2: unexpected null; try decoding as an optional value"},
  };
  for (const auto& c : cases) {
    const std::string got = ask(c.sql);
    // An empty expectation marks the malformed JSON case, where only the start of the message is
    // compared and the detail after it is left open.
    if (c.result.empty())
      EXPECT_TRUE(got.starts_with("error occurred while decoding column topics: ")) << got;
    else
      EXPECT_EQ(got, c.result) << c.sql;
  }
}

}  // namespace
}  // namespace kvq::market_data
