// Text values are escaped for the server's reading of string literals, and the
// sessions pin that reading: a login whose own defaults turn PostgreSQL's
// standard-conforming strings off, or MySQL's NO_BACKSLASH_ESCAPES on, changes
// neither what a hostile value does nor whether a real symbol is found.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {

struct Login {
  DbKind kind;
  std::string user;  // empty: the suite's own login
  bool legacy;       // its own defaults read backslashes the other way
  // gtest finds this by argument-dependent lookup when it prints the parameter of a case.
  friend void PrintTo(const Login& l, std::ostream* os) { *os << (l.user.empty() ? "suite login" : l.user); }
};

// The login's own default, as a client that pins nothing sees it.
bool login_reads_backslashes_the_other_way(const DBConnectionDescriptor& d, DbKind kind) {
  if (kind == DbKind::Postgres) {
    const std::string port = std::to_string(d.port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {d.host.c_str(),     port.c_str(),       d.user.c_str(),
                            d.password.c_str(), d.database.c_str(), nullptr};
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdbParams(keys, values, 0), &PQfinish);
    // The server announces this setting while the connection starts, so no query is needed.
    // Without a connection the pointer is null and the answer is false.
    const char* standard = PQparameterStatus(conn.get(), "standard_conforming_strings");
    return standard != nullptr && std::string_view(standard) == "off";
  }
  const std::unique_ptr<MYSQL, decltype(&mysql_close)> conn(mysql_init(nullptr), &mysql_close);
  if (mysql_real_connect(conn.get(), d.host.c_str(), d.user.c_str(), d.password.c_str(), d.database.c_str(), d.port,
                         nullptr, 0) == nullptr)
    return false;
  // DO 1 leaves no rows to fetch; the flags are read after its reply, which brings the session's
  // current status.
  return mysql_query(conn.get(), "DO 1") == 0 && (conn->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

class EscapingModes : public ::testing::TestWithParam<Login> {
 protected:
  // Stays empty when there is no PostgreSQL server to test with, so a test calls
  // KVQ_REQUIRE_SERVERS before it uses the connections.
  std::optional<DbConnections> set;
  void SetUp() override {
    if (!test::server(DbKind::Postgres)) return;
    DirectConnectionDescriptor d;
    (GetParam().kind == DbKind::Postgres ? d.postgres : d.starrocks) = test::server(GetParam().kind, GetParam().user);
    auto c = connect_databases(d);
    ASSERT_TRUE(c) << c.error().to_string();
    set = std::move(*c);
  }
  std::expected<std::vector<DbRow>, ErrorChain> run(const std::string& source, const std::string& value) {
    // Both template arguments get the same text: SetUp connects one server only, so the choice
    // falls on that one, whichever its kind.
    auto p = run_sql_template(*set, source, source);
    if (!p) return std::unexpected(p.error());
    std::map<std::string, TemplateValue> values;
    values.emplace("v", TemplateValue::of(serial::Value::text(value)));
    auto text = render_sql_template(*p, values);
    if (!text) return std::unexpected(text.error());
    return fetch_sql_rows(*p->connection, *text);
  }
  std::vector<std::string> names(const std::string& symbol) {
    auto rows = run("SELECT name FROM escape_probe WHERE symbol = '{{ v }}' ORDER BY name", symbol);
    EXPECT_TRUE(rows) << symbol << ": " << rows.error().to_string();
    // A failed query is recorded by the EXPECT above and then gives an empty list, so a hostile
    // value cannot pass by making its query fail.
    std::vector<std::string> out;
    if (rows)
      for (const auto& row : *rows) out.push_back(*row.values.at(0));
    return out;
  }
};

TEST_P(EscapingModes, HostileValuesChangeNothingAndRealSymbolsAreFound) {
  KVQ_REQUIRE_SERVERS();
  const auto d = *test::server(GetParam().kind, GetParam().user);
  // Guards the premise: if a login's default had changed, the case would pass without having
  // tested the pinned setting.
  ASSERT_EQ(login_reads_backslashes_the_other_way(d, GetParam().kind), GetParam().legacy)
      << "the login's own default is not what the test needs";

  // "a\\b" is three characters: a, one backslash, b. Were the backslash doubled for a server that
  // reads it literally, the query would look for two of them and miss the row.
  const std::map<std::string, std::vector<std::string>> real = {
      {"a\\b", {"backslash"}},       {"it's", {"quote"}},        {"\\'", {"backslash quote"}},
      {"\\\\", {"two backslashes"}}, {"--", {"comment marker"}},
  };
  for (const auto& [symbol, expected] : real) EXPECT_EQ(names(symbol), expected) << symbol;

  // With only its quote doubled, the first value would give '\'' OR 1=1 -- '. A server that reads
  // backslash as an escape takes \' as a quote character and the next ' as the end of the literal,
  // and OR 1=1 then matches every row.
  const std::vector<std::string> hostile = {
      "\\' OR 1=1 -- ",
      "x' OR '1'='1",
      "' OR 1=1 #",
      "\\",
      "\\\\' OR 1=1 -- ",
      "a\\b' OR 'x'='x",
      "'; DELETE FROM escape_probe; --",
      "*/ OR 1=1 /*",
      "USDC\n' OR 1=1 --",
      "USDC\r\nOR 1=1",
      "\\\n'--",
  };
  for (const std::string& value : hostile) EXPECT_EQ(names(value), std::vector<std::string>{}) << value;
  // Values no literal may carry are refused or match nothing, never more.
  for (const std::string& value :
       {std::string("a\0' OR 1=1 -- ", 14), std::string("\xFF' OR 1=1 -- "), std::string("\xC3' OR 1=1 -- ")}) {
    // The length 14 keeps the NUL and what follows it, where a plain C string would end after "a".
    // The other two values are not valid UTF-8: \xC3 opens a two-byte character and could swallow
    // the quote behind it.
    auto rows = run("SELECT name FROM escape_probe WHERE symbol = '{{ v }}'", value);
    if (rows) {
      EXPECT_TRUE(rows->empty()) << value;
    }
  }
  auto count = run("SELECT count(*) FROM escape_probe", "");
  ASSERT_TRUE(count) << count.error().to_string();
  // The table holds one row for each of the five symbols in the map above, so the DELETE among the
  // hostile values removed nothing.
  EXPECT_EQ(*count->at(0).values.at(0), "5");
}

INSTANTIATE_TEST_SUITE_P(BothServersBothModes, EscapingModes,
                         ::testing::Values(Login{DbKind::Postgres, "", false},
                                           Login{DbKind::Postgres, "kvq_legacy", true},
                                           Login{DbKind::StarRocks, "", false},
                                           Login{DbKind::StarRocks, "kvq_nbe", true}),
                         [](const auto& p) {
                           // gtest needs a distinct name for each case; the server kind and the
                           // legacy flag together give one, such as PostgresLoginDefaultsOtherWay.
                           return std::string(p.param.kind == DbKind::Postgres ? "Postgres" : "MariaDb") +
                                  (p.param.legacy ? "LoginDefaultsOtherWay" : "ServerDefaults");
                         });

}  // namespace
}  // namespace kvq::market_data
