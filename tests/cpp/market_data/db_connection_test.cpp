#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "kvq/market_data/transport/db_connection.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::server;

DBConnectionDescriptor unreachable() {
  DBConnectionDescriptor d{"127.0.0.1", 1, "nobody", "secret", "db", 1, {}, {}};
  return d;
}

TEST(DbConnection, UrlEncodesTheLoginAndHidesThePassword) {
  DBConnectionDescriptor d{"db.local", 5432, "us er", "p@ss:w/rd%", "eth", {}, {}, {}};
  EXPECT_EQ(db_connection_url(d, DbKind::Postgres), "postgres://us%20er:p%40ss%3Aw%2Frd%25@db.local:5432/eth");
  EXPECT_EQ(db_connection_url(d, DbKind::StarRocks), "mysql://us%20er:p%40ss%3Aw%2Frd%25@db.local:5432/eth");
  EXPECT_EQ(redacted_connection_url(d, DbKind::Postgres), "postgres://us%20er:***@db.local:5432/eth");
  d.host.clear();
  auto bad = db_connection_url(d, DbKind::StarRocks);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "Protocol mysql doesn't support username");
}

TEST(DbConnection, OpensLazilyAndStopsAtTheFirstFailure) {
  // PostgreSQL alone: no network at all, even towards a port where nothing listens.
  auto pg_only = connect_databases(DirectConnectionDescriptor{unreachable(), std::nullopt});
  ASSERT_TRUE(pg_only) << pg_only.error().to_string();
  EXPECT_EQ(pg_only->postgres->version, DBVersion{});
  EXPECT_EQ(pg_only->postgres->pool->size(), 0u);
  EXPECT_FALSE(pg_only->starrocks);
  EXPECT_EQ(pg_only->postgres->pool->settings().max_connections, 5u);
  EXPECT_EQ(pg_only->postgres->pool->settings().idle_timeout, std::chrono::seconds(600));

  auto none = connect_databases(DirectConnectionDescriptor{});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->postgres || none->starrocks);

  // An unreachable StarRocks is not an error here: the edition becomes celerdata.
  auto down = connect_databases(DirectConnectionDescriptor{std::nullopt, unreachable()});
  ASSERT_TRUE(down) << down.error().to_string();
  EXPECT_EQ(down->starrocks->version, (DBVersion{"celerdata", ""}));

  DBConnectionDescriptor no_host = unreachable();
  no_host.host.clear();
  auto failed = connect_databases(DirectConnectionDescriptor{no_host, unreachable()});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Protocol postgres doesn't support username");
  EXPECT_EQ(debug_text(*down->starrocks).find("secret"), std::string::npos);
}

TEST(DbConnection, ReadsTheProfilingSwitchAtEveryCall) {
  for (const char* value : {"", "0", "yes"}) {
    ::setenv("TESSARUL_PROFILING", value, 1);
    EXPECT_TRUE(connect_databases({})->profiling) << value;
  }
  ::unsetenv("TESSARUL_PROFILING");
  EXPECT_FALSE(connect_databases({})->profiling);
}

TEST(DbConnection, ProbesTheStarRocksEdition) {
  KVQ_REQUIRE_SERVERS();
  struct Case {
    const char* user;
    DBVersion version;
  } cases[] = {
      {"kvq", {"community", "3.2.1"}},   // a row in ethereum_common.version
      {"kvq_empty", {"celerdata", ""}},  // the table without a row
      {"kvq_none", {"celerdata", ""}},   // no such table for this login
  };
  for (const auto& c : cases) {
    auto set =
        connect_databases(DirectConnectionDescriptor{server(DbKind::Postgres), server(DbKind::StarRocks, c.user)});
    ASSERT_TRUE(set) << set.error().to_string();
    EXPECT_EQ(set->starrocks->version, c.version) << c.user;
    EXPECT_EQ(set->postgres->version, DBVersion{});
  }
}

class PoolAgainstServer : public ::testing::TestWithParam<DbKind> {};

TEST_P(PoolAgainstServer, SixthAcquireWaitsThenTimesOut) {
  KVQ_REQUIRE_SERVERS();
  auto d = *server(GetParam());
  d.acquire_timeout = 1;
  auto pool = connect_db_pool(d, GetParam());
  const CallDeadline call = db_call(GetParam(), d);
  ASSERT_TRUE(pool);
  std::vector<PoolLease> held;
  for (int i = 0; i < 5; ++i) {
    auto lease = (*pool)->acquire(call);
    ASSERT_TRUE(lease) << lease.error().to_string();
    held.push_back(std::move(*lease));
  }
  const auto start = std::chrono::steady_clock::now();
  auto sixth = (*pool)->acquire(call);
  ASSERT_FALSE(sixth);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(sixth.error().to_string(), "pool timed out while waiting for an open connection");

  // A waiter gets the first connection given back.
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.pop_back();
  });
  auto waited = (*pool)->acquire(call);
  giver.join();
  ASSERT_TRUE(waited) << waited.error().to_string();
  EXPECT_EQ((*pool)->size(), 5u);
}

TEST_P(PoolAgainstServer, ReplacesABrokenConnection) {
  KVQ_REQUIRE_SERVERS();
  auto pool = connect_db_pool(*server(GetParam()), GetParam());
  ASSERT_TRUE(pool);
  const CallDeadline call = db_call(GetParam(), *server(GetParam()));
  std::uint64_t victim = 0;
  {
    auto first = (*pool)->acquire(call);
    ASSERT_TRUE(first);
    victim = (*first)->server_id();
    auto killer = (*pool)->acquire(call);
    ASSERT_TRUE(killer);
    const std::string kill = GetParam() == DbKind::Postgres
                                 ? "SELECT pg_terminate_backend(" + std::to_string(victim) + ")"
                                 : "KILL " + std::to_string(victim);
    ASSERT_TRUE((*killer)->start_query(kill, call));
    while ((*killer)->next_row(call)) {
    }
  }  // both go back to the pool, the first one dead
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 2; ++i) {
    auto lease = (*pool)->acquire(call);
    ASSERT_TRUE(lease) << lease.error().to_string();
    EXPECT_NE((*lease)->server_id(), victim);
    ASSERT_TRUE((*lease)->start_query("SELECT 1", call));
    auto row = (*lease)->next_row(call);
    ASSERT_TRUE(row && *row);
    while ((*lease)->next_row(call)) {
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothServers, PoolAgainstServer, ::testing::Values(DbKind::Postgres, DbKind::StarRocks),
                         [](const auto& p) { return p.param == DbKind::Postgres ? "Postgres" : "MariaDb"; });

}  // namespace
}  // namespace kvq::market_data
