// An interrupted wait on a market-data call cancels the call: whatever the service's
// time-outs, its connection is closed and its worker is free for the next call at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kvq/base/interrupt.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "stand_in_server.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::StandInServer;

// The interrupt comes once the watched stand-in has taken a connection: the call is
// then waiting on it.
std::atomic<const StandInServer*> watched{nullptr};
bool connection_taken() {
  const StandInServer* server = watched.load();
  return server != nullptr && server->accepted() > 0;
}

class InterruptOnceConnected {
 public:
  explicit InterruptOnceConnected(const StandInServer& server) {
    watched = &server;
    install_interrupt_check(&connection_taken);
  }
  ~InterruptOnceConnected() {
    install_interrupt_check(nullptr);
    watched = nullptr;
  }
  InterruptOnceConnected(const InterruptOnceConnected&) = delete;
  InterruptOnceConnected& operator=(const InterruptOnceConnected&) = delete;
};

// Until the client has closed every connection the stand-in took.
void await_closed(const StandInServer& server) {
  while (server.closed_by_client() < server.accepted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(CallCancellation, AnInterruptedGraphQlCallClosesItsConnectionAndFreesItsWorker) {
  AsyncRuntime runtime(1);
  StandInServer silent(StandInServer::Mode::Silent);
  const EndpointDescriptor endpoint{"http://127.0.0.1:" + std::to_string(silent.port()) + "/graphql", std::nullopt,
                                    HttpLimits{3600, 3600, std::nullopt, 3600}};
  {
    const InterruptOnceConnected interrupt(silent);
    EXPECT_THROW((void)runtime.block_on([&] { return send_http_request(graphql_request_builder(endpoint), "{}"); }),
                 Interrupted);
  }
  await_closed(silent);
  EXPECT_EQ(silent.accepted(), 1);
  EXPECT_EQ(runtime.block_on([] { return 3; }), 3);
}

class CancelledDatabaseCall : public ::testing::TestWithParam<DbKind> {};

TEST_P(CancelledDatabaseCall, ClosesItsConnectionAndFreesItsWorker) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(GetParam());
  StandInServer proxy(StandInServer::Mode::Proxy, {}, d.port);
  d.port = proxy.port();
  d.timeouts = {3600, 3600, 3600, std::nullopt, 3600};
  proxy.freeze();  // connecting (or the version probe) waits for ever
  AsyncRuntime runtime(1);
  {
    const InterruptOnceConnected interrupt(proxy);
    EXPECT_THROW((void)runtime.block_on([&] {
      auto c = connect_database(d, GetParam());
      if (!c) return c.error().to_string();
      auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
      return rows ? std::string("rows") : rows.error().to_string();
    }),
                 Interrupted);
  }
  await_closed(proxy);
  EXPECT_EQ(proxy.accepted(), 1);
  EXPECT_EQ(runtime.block_on([] { return 3; }), 3);
}

INSTANTIATE_TEST_SUITE_P(BothServers, CancelledDatabaseCall, ::testing::Values(DbKind::Postgres, DbKind::StarRocks),
                         [](const auto& p) { return p.param == DbKind::Postgres ? "Postgres" : "MariaDb"; });

}  // namespace
}  // namespace kvq::market_data
