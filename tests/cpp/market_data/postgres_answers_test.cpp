// A PostgreSQL answer the session cannot use fails with a text naming the server and
// what it said, never with an exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/stand_in_server.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

// A text column's value as a data row carries it: its length in four bytes, then the text.
std::string column_value(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
                     static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)} +
         text;
}

TEST(PostgresAnswers, ACitextOidThatIsNoNumberSaysSo) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::Postgres);
  auto direct = connect_database(d, DbKind::Postgres);
  ASSERT_TRUE(direct) << direct.error().to_string();
  auto oid = fetch_sql_rows(*direct, SqlText{"", "SELECT oid::text FROM pg_type WHERE typname = 'citext'"});
  ASSERT_TRUE(oid && oid->size() == 1) << "the test server has the citext extension";
  const std::string digits = *(*oid)[0].values.at(0);

  test::StandInServer proxy(test::StandInServer::Mode::Proxy, {}, d.port);
  proxy.rewrite(column_value(digits), column_value(std::string(digits.size(), 'x')));
  d.port = proxy.port();
  auto c = connect_database(d, DbKind::Postgres);
  ASSERT_TRUE(c) << c.error().to_string();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "PostgreSQL 127.0.0.1:" + std::to_string(proxy.port()) + ": the server gave `" +
                                          std::string(digits.size(), 'x') +
                                          "` as the OID of the type citext, which is not an OID");
}

}  // namespace
}  // namespace kvq::market_data
