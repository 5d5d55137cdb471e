// Looking a service's host name up is part of connecting: with name servers that
// never answer, a call to any service (GraphQL, PostgreSQL, the MySQL protocol) fails
// within its `connect-timeout` or `call-timeout`, naming the host and the setting, and
// a call given up in the look-up frees its worker at once. A database host's addresses
// are each tried in turn. The look-ups go through the system's resolver, redirected in
// a child process (name_service_child.hpp).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/interrupt.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "name_service_child.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {

using Clock = std::chrono::steady_clock;

enum class Service { GraphQl, Postgres, MySql };

DbKind kind_of(Service service) { return service == Service::Postgres ? DbKind::Postgres : DbKind::StarRocks; }

// The test server's port, or the service's own where there is none.
std::uint16_t port_of(Service service) {
  if (service == Service::GraphQl) return 443;
  if (const auto d = test::server(kind_of(service))) return d->port;
  return service == Service::Postgres ? 5432 : 3306;
}

// A query call to `host` with these time-outs: its error's text, or "rows".
std::string call(Service service, const std::string& host, std::uint32_t connect, std::uint32_t whole) {
  if (service == Service::GraphQl) {
    const EndpointDescriptor endpoint{"https://" + host + "/graphql", std::nullopt,
                                      HttpLimits{connect, 3600, std::nullopt, whole}};
    auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
    return answer ? std::string("rows") : answer.error().to_string();
  }
  const DbKind kind = kind_of(service);
  DBConnectionDescriptor d = test::server(kind).value_or(DBConnectionDescriptor{});
  d.host = host;
  d.port = port_of(service);
  d.timeouts.connect_timeout = connect;
  d.timeouts.call_timeout = whole;
  auto c = connect_database(d, kind);
  if (!c) return c.error().to_string();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  return rows ? std::string("rows") : rows.error().to_string();
}

// Where errors say each service is.
std::string named(Service service, std::string_view host) {
  switch (service) {
    case Service::GraphQl: return fmt::format("Failed to send request: GraphQL service https://{}:443", host);
    case Service::Postgres: return fmt::format("PostgreSQL {}:{}", host, port_of(service));
    case Service::MySql: return fmt::format("MySQL-protocol server {}:{}", host, port_of(service));
  }
  return {};
}

void skip_unless(const std::expected<std::string, std::string>& ran) {
  if (!ran) GTEST_SKIP() << "the system lets no process look names up its own way: " << ran.error();
}

struct LookupCase {
  Service service;
  std::string host;
  std::uint32_t connect, whole;
  std::string expected;  // after the service's name
};

// For each service, a host no name server answers for, under each of the two bounds,
// and one the name server says does not exist, with the client's reason.
std::vector<LookupCase> lookup_cases() {
  const struct {
    Service service;
    std::string_view label, no_such_name;
  } services[] = {{Service::GraphQl, "graphql", "Could not resolve host: graphql.missing.test"},
                  {Service::Postgres, "postgres", "Name or service not known"},
                  {Service::MySql, "mysql", "Name or service not known"}};
  std::vector<LookupCase> cases;
  for (const auto& s : services) {
    const std::string silent = fmt::format("{}.lookup.test", s.label);
    cases.push_back({s.service, silent, 1, 3600, ": timed out after 1 s connecting (setting `connect-timeout`)"});
    cases.push_back({s.service, silent, 3600, 1, ": timed out after 1 s completing the call (setting `call-timeout`)"});
    cases.push_back({s.service, fmt::format("{}.missing.test", s.label), 3600, 3600,
                     fmt::format(": could not resolve the host name: {}", s.no_such_name)});
  }
  return cases;
}

TEST(HostLookup, AHostNoNameServerAnswersForFailsWithinItsBoundsNamingTheSetting) {
  const std::vector<LookupCase> cases = lookup_cases();
  // Each call's text, and how much longer than its bound it took when it did.
  const auto ran = test::with_silent_name_server([&] {
    std::string report;
    for (const LookupCase& c : cases) {
      const auto began = Clock::now();
      report += call(c.service, c.host, c.connect, c.whole);
      const auto over = Clock::now() - began - std::chrono::seconds(std::min(c.connect, c.whole));
      if (over > std::chrono::seconds(1))
        report += fmt::format(" (after its bound and {} ms)",
                              std::chrono::duration_cast<std::chrono::milliseconds>(over).count());
      report += '\n';
    }
    return report;
  });
  skip_unless(ran);
  std::string expected;
  for (const LookupCase& c : cases) expected += named(c.service, c.host) + c.expected + '\n';
  EXPECT_EQ(*ran, expected);
}

// The interrupt comes once the look-up has asked the name server.
std::atomic<int> queries_before{0};
bool lookup_under_way() { return test::queries_received() > queries_before.load(); }

TEST(HostLookup, ACallInterruptedInTheLookupFreesItsWorker) {
  const auto ran = test::with_silent_name_server([] {
    std::string report;
    AsyncRuntime runtime(1);
    for (const auto& [service, name] :
         {std::pair{Service::GraphQl, "GraphQL"}, std::pair{Service::Postgres, "PostgreSQL"},
          std::pair{Service::MySql, "MySQL"}}) {
      queries_before = test::queries_received();
      install_interrupt_check(&lookup_under_way);
      try {
        report += fmt::format("{}: not interrupted: {}\n", name,
                              runtime.block_on([service] { return call(service, "service.lookup.test", 3600, 3600); }));
      } catch (const Interrupted&) {
        report += fmt::format("{}: interrupted, ", name);
      }
      install_interrupt_check(nullptr);
      const auto began = Clock::now();
      (void)runtime.block_on([] { return 3; });
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
      report += waited < std::chrono::seconds(1) ? std::string("worker free\n")
                                                 : fmt::format("worker busy for {} ms\n", waited.count());
    }
    return report;
  });
  skip_unless(ran);
  EXPECT_EQ(
      *ran,
      "GraphQL: interrupted, worker free\nPostgreSQL: interrupted, worker free\nMySQL: interrupted, worker free\n");
}

TEST(HostLookup, EveryAddressOfADatabaseHostIsTriedInTurn) {
  KVQ_REQUIRE_SERVERS();
  // The servers listen on 127.0.0.1 only; the resolver gives ::1 first.
  const auto ran = test::with_hosts_file("::1 both.lookup.test\n127.0.0.1 both.lookup.test localhost\n", [] {
    return call(Service::Postgres, "both.lookup.test", 30, 60) + ", " +
           call(Service::MySql, "both.lookup.test", 30, 60);
  });
  skip_unless(ran);
  EXPECT_EQ(*ran, "rows, rows");
}

}  // namespace
}  // namespace kvq::market_data
