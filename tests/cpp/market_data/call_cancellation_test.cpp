// An interrupted wait on a market-data call cancels the call: whatever the service's
// time-outs, its connection is closed and its worker is free for the next call at once.
// A cancelled task also stops in its loops over outside data, and a PostgreSQL
// statement given up by its call (deadline or interrupt) is ended on the server too,
// by a request sent before the call returns, whose wait for the server holds neither
// the call nor a thread or socket past its bound; a server that stopped answering
// holds the call no more than `kCancelSendWait` past its deadline.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/forked_child.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/call_log.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/market_data/queries/blocks/blocks_twin.hpp"
#include "kvq/market_data/rows/row_encoding.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/market_data/transport/pg_cancel_request.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/json.hpp"
#include "market_data/scratch_dir.hpp"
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

// Runs `work` on this thread as a task that has been cancelled.
template <class F>
auto as_cancelled_task(F work) {
  TaskControl control;
  (void)control.start();
  (void)control.cancel();
  const CurrentTask current(control);
  return work();
}

TEST(CallCancellation, ACancelledTaskStopsItsLoopsOverOutsideData) {
  // An answer's columns: the task ends between two elements.
  auto answer = serial::read_json(R"({"number":[1,2,3],"timestamp":[]})");
  ASSERT_TRUE(answer);
  EXPECT_THROW(
      (void)as_cancelled_task([&] { return decode_twin<GQlBlocksFromInterval>(*answer, serial::Secrets::none()); }),
      TaskCancelled);

  // Cache and log files: the read or write ends with the reason, nothing written.
  const testing::ScratchDir dir;
  const std::string entry = dir / "entry";
  const std::string_view call = "blocks_from_interval(blockchain = Ethereum)";
  ASSERT_TRUE(store_cache_file(call, entry, 0, std::vector<BlockInfo>{}, CacheFormat::JSON, CacheWriteMode::Replace));
  const auto read = as_cancelled_task([&] { return read_cache_file<std::vector<BlockInfo>>(call, entry); });
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().to_string().find("the task was cancelled"), std::string::npos) << read.error().to_string();
  const std::string log = dir / "calls.log";
  EXPECT_EQ(as_cancelled_task([&] { return append_to_log_file(log, "a line\n"); }),
            std::unexpected(std::string("the task was cancelled")));
  EXPECT_EQ(testing::read_file(log), "");
}

TEST(CallCancellation, ACancelledTaskStopsBetweenRowsAlreadyReceived) {
  KVQ_REQUIRE_SERVERS();
  auto c = connect_database(*test::server(DbKind::Postgres), DbKind::Postgres);
  ASSERT_TRUE(c) << c.error().to_string();
  auto stream = fetch_sql_row_stream(*c, SqlText{"", "SELECT generate_series(1, 3)"});
  ASSERT_TRUE(stream) << stream.error().to_string();
  ASSERT_TRUE(stream->next());  // the answer has arrived: no more waits on the server
  const RowMapper<int> mapper = [](const DbRow&) -> std::expected<int, ColumnError> { return 1; };
  EXPECT_THROW((void)as_cancelled_task([&] { return map_sql_rows(*stream, mapper); }), TaskCancelled);
}

// How long the server is given to end a statement whose call gave it up.
constexpr auto kServerPatience = std::chrono::seconds(30);

// Whether a statement whose text holds `marker` still runs on the server once it has
// had `kServerPatience` to end.
bool statement_still_runs(const DBConnectionDescriptor& d, std::string_view marker) {
  auto c = connect_database(d, DbKind::Postgres);
  if (!c) return true;
  const SqlText running{"", fmt::format("SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND "
                                        "state = 'active' AND query LIKE '%{}%'",
                                        marker)};
  for (const auto until = std::chrono::steady_clock::now() + kServerPatience;;) {
    auto rows = fetch_sql_rows(*c, running);
    if (rows && rows->empty()) return false;
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(CallCancellation, APostgresStatementPastItsCallsDeadlineIsCancelledOnTheServer) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::Postgres);
  d.timeouts.call_timeout = 2;  // the statement time-out stays at its 600 s
  auto c = connect_database(d, DbKind::Postgres);
  ASSERT_TRUE(c) << c.error().to_string();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 'abandoned at its deadline', pg_sleep(600)"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "PostgreSQL 127.0.0.1:" + std::to_string(d.port) +
                                          ": timed out after 2 s completing the call (setting `call-timeout`)");
  EXPECT_FALSE(statement_still_runs(d, "abandoned at its deadline"));
}

// The request to end a statement given up is sent before the failure reaches the
// caller: a program that ends right after (here a child that exits without waiting
// for any thread) leaves nothing running. Sent from a thread of its own, it was lost
// with the process and the statement ran on for its 600 s.
TEST(CallCancellation, AStatementGivenUpRightBeforeTheProgramEndsIsCancelledOnTheServer) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::Postgres);
  d.timeouts.call_timeout = 1;  // the statement time-out stays at its 600 s
  constexpr std::string_view kMarker = "given up before the program ended";
  const std::string failure = kvq::test::run_in_forked_child([&d, kMarker] {
    auto c = connect_database(d, DbKind::Postgres);
    if (!c) return c.error().to_string();
    auto rows = fetch_sql_rows(*c, SqlText{"", fmt::format("SELECT '{}', pg_sleep(600)", kMarker)});
    return rows ? std::string("rows") : rows.error().to_string();
  });
  EXPECT_EQ(failure, fmt::format("PostgreSQL 127.0.0.1:{}: timed out after 1 s completing the call (setting "
                                 "`call-timeout`)",
                                 d.port));
  EXPECT_FALSE(statement_still_runs(d, kMarker));
}

// The interrupt comes once the statement waits on the lock.
std::atomic<bool> lock_waited_on{false};
bool lock_waited_on_check() { return lock_waited_on.load(); }

TEST(CallCancellation, AnInterruptedPostgresStatementIsCancelledOnTheServer) {
  KVQ_REQUIRE_SERVERS();
  const auto d = *test::server(DbKind::Postgres);
  // A session of its own holds the lock the statement waits for, until the end.
  auto holder = connect_database(d, DbKind::Postgres);
  ASSERT_TRUE(holder) << holder.error().to_string();
  ASSERT_TRUE(fetch_sql_rows(*holder, SqlText{"", "SELECT pg_advisory_lock(730562)"}));
  constexpr std::string_view kMarker = "interrupted in a lock wait";
  std::jthread watcher([&d, kMarker](const std::stop_token& stop) {
    auto c = connect_database(d, DbKind::Postgres);
    if (!c) return;
    const SqlText waiting{"", fmt::format("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                                          "query LIKE '%{}%' AND pid <> pg_backend_pid()",
                                          kMarker)};
    while (!stop.stop_requested()) {
      if (auto rows = fetch_sql_rows(*c, waiting); rows && !rows->empty()) {
        lock_waited_on = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  AsyncRuntime runtime(1);
  install_interrupt_check(&lock_waited_on_check);
  EXPECT_THROW((void)runtime.block_on([d, kMarker] {
    auto c = connect_database(d, DbKind::Postgres);
    if (!c) return c.error().to_string();
    auto rows = fetch_sql_rows(*c, SqlText{"", fmt::format("SELECT '{}', pg_advisory_lock(730562)", kMarker)});
    return rows ? std::string("rows") : rows.error().to_string();
  }),
               Interrupted);
  install_interrupt_check(nullptr);
  watcher.request_stop();
  EXPECT_FALSE(statement_still_runs(d, kMarker));
}

// Entries of a folder of /proc/self: "task" (threads) or "fd" (descriptors).
std::ptrdiff_t entries_of(const char* folder) {
  const std::filesystem::directory_iterator entries(std::string("/proc/self/") + folder);
  return std::distance(begin(entries), end(entries));
}

TEST(CallCancellation, ACancelRequestNobodyAnswersEndsAtItsBoundWithoutHoldingTheCall) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::Postgres);
  {  // the client's first connection sets up what it keeps for good
    auto c = connect_database(d, DbKind::Postgres);
    ASSERT_TRUE(c && fetch_sql_rows(*c, SqlText{"", "SELECT 1"}));
  }
  // Sessions pass; cancel requests are taken and never answered.
  StandInServer proxy(StandInServer::Mode::Proxy, {}, d.port);
  proxy.swallow_cancel_requests();
  d.port = proxy.port();
  d.timeouts.call_timeout = 1;
  d.timeouts.connect_timeout = 3;
  d.timeouts.statement_timeout = 20;  // the server ends the statements it was not asked to
  const auto threads = entries_of("task"), descriptors = entries_of("fd");
  using Clock = std::chrono::steady_clock;
  constexpr int kCalls = 3;
  constexpr auto kMargin = std::chrono::milliseconds(800);
  for (int i = 0; i < kCalls; ++i) {
    const auto began = Clock::now();
    std::string failure = "no failure";
    {
      auto c = connect_database(d, DbKind::Postgres);
      ASSERT_TRUE(c) << c.error().to_string();
      if (auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT pg_sleep(600)"}); !rows)
        failure = rows.error().to_string();
    }
    // The call ends at its deadline; its cancel request goes on without it.
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(1) + kMargin);
    EXPECT_EQ(failure, fmt::format("PostgreSQL 127.0.0.1:{}: timed out after 1 s completing the call (setting "
                                   "`call-timeout`)",
                                   d.port));
  }
  // Each request ends within `connect-timeout`, its thread and socket with it (the
  // stand-in's own ends once the request's is closed).
  for (const auto until = Clock::now() + std::chrono::seconds(3) + kMargin; Clock::now() < until;) {
    if (entries_of("task") <= threads && entries_of("fd") <= descriptors) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(proxy.cancel_requests(), kCalls);
  EXPECT_EQ(entries_of("task"), threads);
  EXPECT_EQ(entries_of("fd"), descriptors);
}

// The server's address stops answering once the session is made (a partition, a
// dead host: the usual reason a call runs out), so the cancel request can never
// connect. The call, and its worker, are held at most `kCancelSendWait` past the
// call's deadline; the request goes on on a thread of its own until `connect-timeout`
// and leaves nothing behind. The caller used to wait all of `connect-timeout` for it.
TEST(CallCancellation, ACancelToAServerThatStoppedAnsweringStaysWithinTheCall) {
  KVQ_REQUIRE_SERVERS();
  auto d = *test::server(DbKind::Postgres);
  StandInServer proxy(StandInServer::Mode::Proxy, {}, d.port);
  d.port = proxy.port();
  d.timeouts.call_timeout = 2;
  d.timeouts.connect_timeout = 6;
  d.timeouts.statement_timeout = 20;  // the server ends the statement it was not asked to
  using Clock = std::chrono::steady_clock;
  AsyncRuntime runtime(1);
  const auto threads = entries_of("task");
  const auto began = Clock::now();
  auto c = connect_database(d, DbKind::Postgres);
  ASSERT_TRUE(c) << c.error().to_string();
  ASSERT_TRUE(fetch_sql_rows(*c, SqlText{"", "SELECT 1"}));  // the session the statement runs on
  proxy.stop_accepting();
  const std::string failure = runtime.block_on([&c] {
    auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT pg_sleep(600)"});
    return rows ? std::string("rows") : rows.error().to_string();
  });
  const auto took = Clock::now() - began;
  EXPECT_EQ(failure, fmt::format("PostgreSQL 127.0.0.1:{}: timed out after 2 s completing the call (setting "
                                 "`call-timeout`)",
                                 d.port));
  EXPECT_LT(took, std::chrono::seconds(2) + kCancelSendWait + std::chrono::seconds(2))
      << "the caller waited for the cancel request to connect";
  EXPECT_EQ(runtime.block_on([] { return 3; }), 3);
  // The request's thread ends at its connect-timeout.
  for (const auto until = began + std::chrono::seconds(2 + 6 + 3); Clock::now() < until;) {
    if (entries_of("task") <= threads) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(entries_of("task"), threads);
  EXPECT_EQ(proxy.cancel_requests(), 0);
}

}  // namespace
}  // namespace kvq::market_data
