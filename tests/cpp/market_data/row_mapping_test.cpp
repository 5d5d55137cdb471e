/*
 * Checks the row mappers against real database servers: a test opens a connection, runs a SELECT
 * that needs no tables, and compares the mapped record or the error text with an expected value.
 * The two server kinds write byte strings, timestamps and typed numbers differently, so the SQL is
 * assembled per kind while the expected results stay mostly the same. The last test reads rows one
 * at a time from a stream, which lets it see a record arrive before the failure.
 */
#include "kvq/market_data/transport/row_mapping.hpp"

#include <gtest/gtest.h>

#include "kvq/market_data/queries/compound_v2_globals/globals_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_raw_call_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

const char* const kA = "0102030405060708090a0b0c0d0e0f1011121314";

// The result of test::server is dereferenced here, so a test must run KVQ_REQUIRE_SERVERS() before
// it calls this.
DbConnection open(DbKind kind) {
  auto c = connect_database(*test::server(kind), kind);
  EXPECT_TRUE(c);
  return std::move(*c);
}

// A failed query is recorded as a non-fatal failure and yields an empty vector, so callers either
// assert the size or use at(0), which throws when there is no row. The streamed message is
// evaluated only when the check fails, which is what makes rows.error() valid there.
std::vector<DbRow> rows_of(const DbConnection& c, const std::string& sql) {
  auto rows = fetch_sql_rows(c, SqlText{"", sql});
  EXPECT_TRUE(rows) << sql << ": " << rows.error().to_string();
  return rows ? std::move(*rows) : std::vector<DbRow>{};
}

std::string describe(const std::expected<UniswapV3PoolInfo, ColumnError>& p) {
  if (!p) return "error: " + p.error().to_string();
  return p->token0.to_string() + " " + p->token1.to_string() + " " + p->token0_symbol.value_or("None") + " " +
         p->token1_symbol.value_or("None") + " " + std::to_string(p->token0_decimals) + " " +
         std::to_string(p->token1_decimals) + " " + sim::to_rfc3339(p->created_at_timestamp) + " " +
         std::to_string(p->created_at_block) + " " + p->fee_tier.to_string() + " " + std::to_string(p->tick_spacing);
}

// The pool-information columns, with one column replaced or the list cut short.
std::string pool_info_sql(DbKind kind, int replace = -1, std::string with = "", std::size_t columns = 11) {
  // replace is a zero-based column index below 11, and -1 leaves the list as it is. The casts fix
  // the Postgres column types: a bare 6 would arrive as int4 instead of int2.
  const bool pg = kind == DbKind::Postgres;
  std::vector<std::string> c = {
      pg ? std::string("'\\x") + kA + "'::bytea" : std::string("X'") + kA + "'",
      pg ? "'\\x02'::bytea" : "X'02'",
      "'USDC'",
      pg ? "NULL::text" : "NULL",
      pg ? "6::int2" : "6",
      pg ? "18::int2" : "18",
      pg ? "'2021-05-04 00:00:00+00'::timestamptz" : "TIMESTAMP'2021-05-04 00:00:00'",
      pg ? "12370000::int8" : "12370000",
      pg ? "500::numeric" : "CAST(500 AS DECIMAL(10, 0))",
      pg ? "10::int8" : "10",
      "'abi'",
  };
  if (replace >= 0) c[static_cast<std::size_t>(replace)] = std::move(with);
  // The cut comes after the replacement and takes columns from the end: with columns = 9 the last
  // one kept is index 8, the fee tier, and the tick spacing at index 9 is gone.
  c.resize(columns);
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < c.size(); ++i) sql += (i ? ", " : "") + c[i];
  return sql;
}

class RowMappers : public ::testing::TestWithParam<DbKind> {};

TEST_P(RowMappers, PoolInformation) {
  KVQ_REQUIRE_SERVERS();
  const DbKind kind = GetParam();
  const bool pg = kind == DbKind::Postgres;
  const DbConnection c = open(kind);
  // The second address is sent as the single byte 02, so the mapper is expected to pad short input
  // on the left with zeros to 20 bytes.
  const std::string ok =
      std::string("0x") + kA +
      " 0x0000000000000000000000000000000000000002 USDC None 6 18 2021-05-04T00:00:00Z 12370000 500 10";
  struct Case {
    // Indexes 4 and 5 are the two token decimals. 256 and -1 lie just outside 0 to 255 but still
    // fit an int2 column, so the server accepts them and the mapper itself has to refuse them.
    std::string sql, result;
  } cases[] = {
      {pool_info_sql(kind), ok},
      {pool_info_sql(kind, -1, "", 10), ok},  // the eleventh column is never read
      {pool_info_sql(kind, -1, "", 9), "error: column index out of bounds: the len is 9, but the index is 9"},
      {pool_info_sql(kind, 4, pg ? "256::int2" : "256"),
       "error: error occurred while decoding column 4: token decimals 256 outside 0 to 255"},
      {pool_info_sql(kind, 5, pg ? "(-1)::int2" : "-1"),
       "error: error occurred while decoding column 5: token decimals -1 outside 0 to 255"},
      {pool_info_sql(kind, 8, pg ? "NULL::numeric" : "NULL"),
       "error: error occurred while decoding column 8: unexpected null; try decoding as an optional value"},
  };
  for (const auto& cs : cases) {
    const auto rows = rows_of(c, cs.sql);
    ASSERT_EQ(rows.size(), 1u) << cs.sql;
    EXPECT_EQ(describe(map_pool_info_row(rows[0])), cs.result) << cs.sql;
  }
}

TEST_P(RowMappers, RawPoolCallStopsAtTheFirstFailingColumn) {
  KVQ_REQUIRE_SERVERS();
  const bool pg = GetParam() == DbKind::Postgres;
  const DbConnection c = open(GetParam());
  const std::string time = pg ? "'2021-05-05 21:42:11+00'::timestamptz" : "TIMESTAMP'2021-05-05 21:42:11'";
  const std::string head = "SELECT " + time + (pg ? ", 12376729::int8, 4::int4, " : ", 12376729, 4, ");
  auto call =
      map_pool_raw_call_row(rows_of(c, head + (pg ? "'\\x" + std::string(kA) + "'::bytea, '\\x3c8a7d8d00'::bytea"
                                                  : "X'" + std::string(kA) + "', X'3C8A7D8D00'"))
                                .at(0));
  ASSERT_TRUE(call) << call.error().to_string();
  EXPECT_EQ(call->from.to_string(), std::string("0x") + kA);
  // The explicit length 5 is needed because the last byte is zero; built from the pointer alone,
  // the string would end after four bytes.
  EXPECT_EQ(call->call_data_inputs, std::string("\x3c\x8a\x7d\x8d\x00", 5));
  EXPECT_EQ(call->call_tx_index, 4);
  // A 21-byte sender fails for column 3; the call input (here not even bytes) is not read.
  auto bad = map_pool_raw_call_row(
      rows_of(c, head + (pg ? "'\\x00" + std::string(kA) + "'::bytea, 5::int4" : "X'00" + std::string(kA) + "', 5"))
          .at(0));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "error occurred while decoding column 3: input string has an invalid number of bytes");
}

TEST_P(RowMappers, MarketList) {
  KVQ_REQUIRE_SERVERS();
  const bool pg = GetParam() == DbKind::Postgres;
  const DbConnection c = open(GetParam());
  // Zero-length bytes are expected to give a default-constructed address, unlike the 21-byte
  // sender above, which is an error.
  const std::string sql = pg ? "SELECT 'cUSDC', NULL::text, '\\x" + std::string(kA) + "'::bytea, '\\x'::bytea"
                             : "SELECT 'cUSDC', NULL, X'" + std::string(kA) + "', X''";
  auto m = map_market_list_row(rows_of(c, sql).at(0));
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->symbol, "cUSDC");
  EXPECT_FALSE(m->underlying_symbol);
  EXPECT_EQ(m->market_address.to_string(), std::string("0x") + kA);
  EXPECT_EQ(m->underlying_address, core::EthAddr());
}

// The stream step: records in order, and the first failure, worded by the query's rule.
TEST_P(RowMappers, StreamItemsMapInOrderUntilTheFirstFailure) {
  KVQ_REQUIRE_SERVERS();
  const bool pg = GetParam() == DbKind::Postgres;
  const DbConnection c = open(GetParam());
  const std::string sql =
      pg ? "SELECT * FROM (VALUES ('2020-01-01 00:00:00+00'::timestamptz, 0.5, 1.08), "
           "('2020-01-02 00:00:00+00'::timestamptz, NULL, 1.08)) v"
         : "SELECT TIMESTAMP'2020-01-01 00:00:00', CAST(0.5 AS DECIMAL(4,2)), CAST(1.08 AS DECIMAL(4,2)) UNION ALL "
           "SELECT TIMESTAMP'2020-01-02 00:00:00', NULL, CAST(1.08 AS DECIMAL(4,2))";
  const std::string column_error =
      "error occurred while decoding column 1: unexpected null; try decoding as an optional value";
  for (ItemErrors rule : {ItemErrors::Standard, ItemErrors::Exchanged}) {
    auto stream = fetch_sql_row_stream(c, SqlText{"", sql});
    ASSERT_TRUE(stream);
    std::vector<CompoundV2GlobalsRowData> records;
    std::string failure;
    // An empty item marks the end of the stream. An item that is present may still hold an error,
    // so the mapping step takes the whole item and not a bare row.
    while (auto item = stream->next()) {
      auto r = map_sql_row_item<CompoundV2GlobalsRowData>(std::move(*item), &map_globals_row, rule);
      if (!r) {
        failure = r.error().to_string();
        break;
      }
      records.push_back(std::move(*r));
    }
    ASSERT_EQ(records.size(), 1u);
    // The text keeps the scale the server sent: the Postgres literal 0.5 has one decimal place,
    // DECIMAL(4,2) has two.
    EXPECT_EQ(records[0].close_factor.to_string(), pg ? "0.5" : "0.50");
    EXPECT_EQ(failure, rule == ItemErrors::Standard ? "FaillibleIteratorError: " + column_error : column_error);
  }
  // A database error arrives as an item after the rows before it.
  if (pg) {
    // For x = 1, 2, 3 the divisor is 2, 1, 0, so two rows arrive and the third item is the error.
    // MariaDB gives NULL for such a division, so the case needs Postgres.
    auto stream = fetch_sql_row_stream(c, SqlText{"", "SELECT 1 / (3 - x) FROM generate_series(1, 4) AS x"});
    ASSERT_TRUE(stream);
    auto first = stream->next();
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(stream->next());
    auto third = stream->next();
    ASSERT_TRUE(third);
    ASSERT_FALSE(*third);
    // Here the prefix lands on the database error, whereas under the same rule the mapping error
    // above carries none.
    auto as_exchanged =
        map_sql_row_item<CompoundV2GlobalsRowData>(std::move(*third), &map_globals_row, ItemErrors::Exchanged);
    EXPECT_EQ(as_exchanged.error().to_string(), "FaillibleIteratorError: ERROR:  division by zero");
  }
}

// The StarRocks kind appears as MariaDb in the test names, which matters when filtering.
INSTANTIATE_TEST_SUITE_P(BothServers, RowMappers, ::testing::Values(DbKind::Postgres, DbKind::StarRocks),
                         [](const auto& p) { return p.param == DbKind::Postgres ? "Postgres" : "MariaDb"; });

}  // namespace
}  // namespace kvq::market_data
