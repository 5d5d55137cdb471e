// Every wait on a service ends: silent and dripping HTTP servers, a database that goes
// quiet in the middle of a result or runs a statement too long, services that keep
// every other bound but never finish (the call's deadline), an answer that inflates
// past its bound, and credentials that would travel in the clear.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "lying_mysql_server.hpp"
#include "stand_in_server.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::StandInServer;

std::string send_error(const EndpointDescriptor& endpoint) {
  auto answer = send_http_request(graphql_request_builder(endpoint), R"({"query":"{ x }","variables":{}})");
  return answer ? std::string("answered") : answer.error().to_string();
}

EndpointDescriptor local(const StandInServer& server, HttpLimits limits) {
  return EndpointDescriptor{"http://127.0.0.1:" + std::to_string(server.port()) + "/graphql", std::nullopt, limits};
}

TEST(NetworkTimeouts, SilentAndDrippingHttpServersTimeOut) {
  const std::string prefix = "GraphQL service http://127.0.0.1:";
  {
    StandInServer silent(StandInServer::Mode::Silent);
    EXPECT_EQ(send_error(local(silent, {2, 2, std::nullopt})),
              "Failed to send request: " + prefix + std::to_string(silent.port()) +
                  ": timed out after 2 s waiting for the answer to progress (setting `stall-timeout`)");
  }
  {
    // A head sent a byte at a time never completes before the stall bound.
    StandInServer drip(StandInServer::Mode::Drip, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}");
    EXPECT_EQ(send_error(local(drip, {2, 2, std::nullopt})),
              "Failed to send request: " + prefix + std::to_string(drip.port()) +
                  ": timed out after 2 s waiting for the answer to progress (setting `stall-timeout`)");
  }
}

// A loopback port whose accept queue is full: new connections are never completed.
class FullBacklog {
 public:
  FullBacklog() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener_, 0);
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    for (int& fill : fillers_) {
      fill = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fill, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~FullBacklog() {
    for (int fill : fillers_) ::close(fill);
    ::close(listener_);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
  std::uint16_t port_ = 0;
};

TEST(NetworkTimeouts, AnAnswerThatNeverEndsEndsWithTheCallTimeOut) {
  // Fast enough never to stall: only the deadline of the whole call ends it.
  StandInServer endless(StandInServer::Mode::Endless, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
  HttpLimits limits;
  limits.stall_timeout = 1;
  limits.call_timeout = 2;
  EXPECT_EQ(send_error(local(endless, limits)),
            "Failed to get response body: GraphQL service http://127.0.0.1:" + std::to_string(endless.port()) +
                ": timed out after 2 s completing the call (setting `call-timeout`)");
}

TEST(NetworkTimeouts, ConnectingEndsWithTheConnectTimeOut) {
  FullBacklog full;
  const std::string url = "http://127.0.0.1:" + std::to_string(full.port()) + "/graphql";
  EXPECT_EQ(send_error(EndpointDescriptor{url, std::nullopt, {2, 30, std::nullopt}}),
            "Failed to send request: GraphQL service http://127.0.0.1:" + std::to_string(full.port()) +
                ": timed out after 2 s connecting (setting `connect-timeout`)");
}

TEST(NetworkTimeouts, DatabaseConnectsEndWithTheConnectTimeOut) {
  for (const DbKind kind : {DbKind::Postgres, DbKind::StarRocks}) {
    FullBacklog full;
    DBConnectionDescriptor d{"127.0.0.1", full.port(), "u", "secret-pw", "d", 30, {}, {}};
    d.timeouts.connect_timeout = 2;
    auto c = connect_database(d, kind);  // a MySQL-protocol probe that cannot connect leaves the edition unknown
    ASSERT_TRUE(c) << c.error().to_string();
    auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
    ASSERT_FALSE(rows);
    const std::string service = kind == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server";
    EXPECT_EQ(rows.error().to_string(), service + " 127.0.0.1:" + std::to_string(full.port()) +
                                            ": timed out after 2 s connecting (setting `connect-timeout`)");
  }
}

// The version probe cannot log in: the call's statement fails with that, without
// connecting a second time (which would double the wait).
TEST(NetworkTimeouts, AServerTheProbeCouldNotReachIsNotWaitedOnAgain) {
  StandInServer silent(StandInServer::Mode::Silent);
  DBConnectionDescriptor d{"127.0.0.1", silent.port(), "u", "secret-pw", "d", 30, {}, {}};
  d.timeouts.connect_timeout = 1;
  auto c = connect_database(d, DbKind::StarRocks);
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->version, (DBVersion{"celerdata", ""}));
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "MySQL-protocol server 127.0.0.1:" + std::to_string(silent.port()) +
                                          ": timed out after 1 s connecting (setting `connect-timeout`)");
  while (silent.closed_by_client() < silent.accepted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(silent.accepted(), 1);
}

// One deadline covers the whole call: the version probe (its session's set-up
// included) and the statement. Each of them alone ends well within `call-timeout`;
// together they cannot.
TEST(NetworkTimeouts, TheVersionProbeAndTheStatementShareOneCallTimeOut) {
  test::LyingMySqlServer slow(std::chrono::milliseconds(1100));
  DBConnectionDescriptor d{"127.0.0.1", slow.port(), "u", "secret-pw", "d", 30, {}, {}};
  d.timeouts.call_timeout = 3;
  auto c = connect_database(d, DbKind::StarRocks);  // the session's set-up and the probe: two answers
  ASSERT_TRUE(c) << c.error().to_string();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});  // a third
  ASSERT_FALSE(rows) << "the statement was given a deadline of its own";
  EXPECT_EQ(rows.error().to_string(), "MySQL-protocol server 127.0.0.1:" + std::to_string(slow.port()) +
                                          ": timed out after 3 s completing the call (setting `call-timeout`)");
}

std::string gzip(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(NetworkTimeouts, AnAnswerThatInflatesPastItsBoundIsRefused) {
  const std::string body = gzip(std::string(16u << 20, ' '));  // 16 MiB of blanks in a few KiB
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  StandInServer bomb(StandInServer::Mode::Answer, head + body);
  EXPECT_EQ(send_error(local(bomb, {std::nullopt, std::nullopt, 1u << 20})),
            "Failed to get response body: GraphQL service http://127.0.0.1:" + std::to_string(bomb.port()) +
                ": the answer grew past 1048576 bytes (setting `max-answer-bytes`)");
  StandInServer fine(StandInServer::Mode::Answer, head + body);
  auto whole = send_http_request(graphql_request_builder(local(fine, {std::nullopt, std::nullopt, 32u << 20})), "{}");
  ASSERT_TRUE(whole) << whole.error().to_string();
  EXPECT_EQ(whole->body.size(), 16u << 20);
}

TEST(NetworkTimeouts, CredentialsTravelOnlyOverTlsOrToThisMachine) {
  for (const std::string url : {"http://192.0.2.1:8080/graphql", "http://user:pw@192.0.2.1/graphql"}) {
    const std::optional<std::string> key =
        url.find('@') == std::string::npos ? std::optional<std::string>("k") : std::nullopt;
    EXPECT_EQ(send_error({url, key}), "Failed to send request: refusing to send credentials without TLS to 192.0.2.1:" +
                                          std::string(url.find(":8080") != std::string::npos ? "8080" : "80"))
        << url;
  }
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  StandInServer here(StandInServer::Mode::Answer, ok);
  EndpointDescriptor endpoint = local(here, {});
  endpoint.api_key = "k";
  auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_NE(here.request().find("X-API-Key: k"), std::string::npos);
}

// A server that echoes the request gets the credentials back; the failure's excerpt
// of its answer shows them as ***, the login's Basic form included.
TEST(NetworkTimeouts, AnEchoedRequestShowsNoCredentials) {
  StandInServer echo(StandInServer::Mode::Echo);
  const EndpointDescriptor endpoint{"http://u:S3CRET-pw@127.0.0.1:" + std::to_string(echo.port()) + "/graphql",
                                    "k3y-S3CRET"};
  auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
  ASSERT_TRUE(answer) << answer.error().to_string();
  ASSERT_NE(answer->body.find("Authorization: Basic dTpTM0NSRVQtcHc="), std::string::npos) << answer->body;
  ASSERT_NE(answer->body.find("X-API-Key: k3y-S3CRET"), std::string::npos) << answer->body;
  const std::string failure = parse_graphql_answer(*answer).error().to_string();
  const std::string body = failure.substr(failure.find("\nBody: "));
  EXPECT_TRUE(body.starts_with("\nBody: POST /graphql HTTP/1.1\\r\\nHost: 127.0.0.1:" + std::to_string(echo.port()) +
                               "\\r\\nAuthorization: Basic ***\\r\\n"))
      << failure;
  EXPECT_EQ(failure.find("S3CRET"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("dTpTM0NS"), std::string::npos) << failure;
}

// The database behind a proxy that stops passing the answer on after the first row.
class FrozenDatabase : public ::testing::TestWithParam<DbKind> {};

TEST_P(FrozenDatabase, ReadsEndWithTheReadTimeOut) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(GetParam());
  StandInServer proxy(StandInServer::Mode::Proxy, {}, d.port);
  d.port = proxy.port();
  d.timeouts.read_timeout = 2;
  auto c = connect_database(d, GetParam());
  ASSERT_TRUE(c) << c.error().to_string();
  const std::string many = GetParam() == DbKind::Postgres ? "SELECT g FROM generate_series(1, 3000000) g"
                                                          : "SELECT seq FROM seq_1_to_3000000";
  auto stream = fetch_sql_row_stream(*c, SqlText{"", many});
  ASSERT_TRUE(stream) << stream.error().to_string();
  auto first = stream->next();
  ASSERT_TRUE(first && *first) << (first ? first->error().to_string() : "no row");
  proxy.freeze();
  std::optional<ErrorChain> failure;
  while (auto row = stream->next()) {
    if (!*row) {
      failure = row->error();
      break;
    }
  }
  ASSERT_TRUE(failure) << "the whole result arrived before the freeze";
  const std::string service = GetParam() == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server";
  EXPECT_EQ(failure->to_string(), service + " 127.0.0.1:" + std::to_string(proxy.port()) +
                                      ": timed out after 2 s waiting for the server's answer (setting `read-timeout`)");
}

// A database whose answer keeps coming, each byte well within the read bound, too
// slowly to complete within the call's deadline.
class TricklingDatabase : public ::testing::TestWithParam<DbKind> {};

TEST_P(TricklingDatabase, EndsWithTheCallTimeOut) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(GetParam());
  StandInServer proxy(StandInServer::Mode::Proxy, {}, d.port, std::chrono::seconds(30));
  d.port = proxy.port();
  d.timeouts.read_timeout = 5;
  d.timeouts.call_timeout = 2;
  auto c = connect_database(d, GetParam());
  ASSERT_TRUE(c) << c.error().to_string();
  proxy.trickle();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  ASSERT_FALSE(rows) << "the answer arrived whole";
  const std::string service = GetParam() == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server";
  EXPECT_EQ(rows.error().to_string(), service + " 127.0.0.1:" + std::to_string(proxy.port()) +
                                          ": timed out after 2 s completing the call (setting `call-timeout`)");
}

INSTANTIATE_TEST_SUITE_P(BothServers, FrozenDatabase, ::testing::Values(DbKind::Postgres, DbKind::StarRocks),
                         [](const auto& p) { return p.param == DbKind::Postgres ? "Postgres" : "MariaDb"; });
INSTANTIATE_TEST_SUITE_P(BothServers, TricklingDatabase, ::testing::Values(DbKind::Postgres, DbKind::StarRocks),
                         [](const auto& p) { return p.param == DbKind::Postgres ? "Postgres" : "MariaDb"; });

TEST(NetworkTimeouts, PostgresStatementsEndWithTheStatementTimeOut) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::Postgres);
  d.timeouts.statement_timeout = 1;
  auto c = connect_database(d, DbKind::Postgres);
  ASSERT_TRUE(c);
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT pg_sleep(30)"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "PostgreSQL 127.0.0.1:" + std::to_string(d.port) +
                                          ": timed out after 1 s running the statement (setting `statement-timeout`)");
  // The session is still good for the next statement.
  auto next = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  EXPECT_TRUE(next) << next.error().to_string();
}

TEST(NetworkTimeouts, AFrozenServerFailsTheHandOutAndTheNextConnect) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::StarRocks);
  StandInServer proxy(StandInServer::Mode::Proxy, {}, d.port);
  d.port = proxy.port();
  d.timeouts = {2, 2, 2, std::nullopt};
  auto c = connect_database(d, DbKind::StarRocks);  // the probe leaves one idle session in the pool
  ASSERT_TRUE(c) << c.error().to_string();
  proxy.freeze();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "MySQL-protocol server 127.0.0.1:" + std::to_string(d.port) +
                                          ": timed out after 2 s connecting (setting `connect-timeout`)");
}

}  // namespace
}  // namespace kvq::market_data
