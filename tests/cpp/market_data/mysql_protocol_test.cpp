// A MySQL-protocol answer the client cannot make sense of fails with a text naming the
// server, never with an empty message.
#include <gtest/gtest.h>

#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "lying_mysql_server.hpp"

namespace kvq::market_data {
namespace {

TEST(MySqlProtocol, AnAnswerWhoseColumnCountLiesSaysSo) {
  test::LyingMySqlServer server;
  const DBConnectionDescriptor d{"127.0.0.1", server.port(), "u", "secret-pw", "d", 5, {}, {}};
  auto c = connect_database(d, DbKind::StarRocks);
  ASSERT_TRUE(c) << c.error().to_string();
  auto rows = fetch_sql_rows(*c, SqlText{"", std::string(test::LyingMySqlServer::kLyingQuery)});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "MySQL-protocol server 127.0.0.1:" + std::to_string(server.port()) +
                                          ": the client could not read the answer and gave no reason");
}

}  // namespace
}  // namespace kvq::market_data
