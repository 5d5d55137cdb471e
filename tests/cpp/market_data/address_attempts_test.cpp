// Every address of a database host is raced until one reaches a server: each gets
// `connect-timeout` of its own, the next one started beside it after a short delay
// while none was accepted, or at once when it refused, hung up without a word or ran
// out of time; a server found, however slow, holds the others back until then. Hosts
// whose addresses misbehave are made in a child whose hosts file names them
// (name_service_child.hpp), each address a stand-in on loopback in front of the test
// server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "name_service_child.hpp"
#include "stand_in_server.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::StandInServer;

// What listens at one address of a host.
enum class At {
  Serving,    // the test server, through a proxy
  Late,       // the test server, whose first answer comes 1.5 s late
  Silent,     // takes the connection and never answers
  Hangup,     // takes the connection and closes it at once
  Unreached,  // never completes a connection, as a host that went away
  FirstLost,  // the test server, taking connections only after the case's
              // `lost_for`: a first handshake is lost and completes when sent again
};

struct AddressCase {
  std::string_view what;
  std::vector<At> addresses;  // in the resolver's order
  std::uint32_t connect_timeout;
  std::string_view expected;  // "rows", or the error after the service's name
  std::chrono::milliseconds lost_for{500};
};

const std::vector<AddressCase>& address_cases() {
  static const std::vector<AddressCase> cases = [] {
    std::vector<At> nine_unreached(9, At::Unreached);
    nine_unreached.push_back(At::Serving);
    const auto first_lost_then_unreached = [](std::size_t count) {
      std::vector<At> addresses(count, At::Unreached);
      addresses.front() = At::FirstLost;
      return addresses;
    };
    using std::chrono::milliseconds;
    return std::vector<AddressCase>{
        {"four slow addresses", {At::Late, At::Late, At::Late, At::Late}, 5, "rows"},
        {"nine unreached, then one serving", nine_unreached, 5, "rows"},
        {"one hanging up, then one serving", {At::Hangup, At::Serving}, 5, "rows"},
        // A server is there: it is waited for, as the standard clients wait, for its
        // address's `connect-timeout`.
        {"one silent, then one serving", {At::Silent, At::Serving}, 1, "rows"},
        {"one silent for 2 s, then one serving", {At::Silent, At::Serving}, 2, "rows"},
        {"only silent ones",
         {At::Silent, At::Silent},
         1,
         ": timed out after 1 s connecting to each of its 2 addresses (setting `connect-timeout`)"},
        // Kept past the moment the fifth address is due, when the handshake sent again
        // completes.
        {"one losing its first handshake, then seven unreached", first_lost_then_unreached(8), 5, "rows"},
        // Taking connections only after the ninth address is due, with eight under
        // way: the handshake sent a second time (3 s after the first) completes on the
        // attempt kept whole.
        {"one answering after 2.1 s, then eight unreached", first_lost_then_unreached(9), 5, "rows",
         milliseconds(2100)},
        {"one answering after 2.5 s, then fifteen unreached", first_lost_then_unreached(16), 5, "rows",
         milliseconds(2500)},
    };
  }();
  return cases;
}

// The loopback address of a case's host's address: 127.0.{case + 1}.{index + 2}.
std::string address_of(std::size_t case_index, std::size_t index) {
  return fmt::format("127.0.{}.{}", case_index + 1, index + 2);
}
std::string host_of(std::size_t case_index) { return fmt::format("db{}.address.test", case_index); }

// A query call to the case's host of `kind`, its addresses made as the case says: its
// error's text after the service's name, or "rows".
std::string call_through(std::size_t case_index, DbKind kind) {
  const AddressCase& c = address_cases()[case_index];
  DBConnectionDescriptor d = *test::server(kind);
  const std::uint16_t target = d.port;
  std::vector<std::unique_ptr<StandInServer>> stand_ins;
  std::uint16_t port = 0;  // one port at every address, the first stand-in's
  for (std::size_t i = 0; i < c.addresses.size(); ++i) {
    const At at = c.addresses[i];
    const auto mode = at == At::Silent   ? StandInServer::Mode::Silent
                      : at == At::Hangup ? StandInServer::Mode::Hangup
                                         : StandInServer::Mode::Proxy;
    stand_ins.push_back(std::make_unique<StandInServer>(mode, std::string(), target, std::chrono::seconds(60),
                                                        test::ListenAt{address_of(case_index, i), port}));
    if (stand_ins.back()->port() == 0) return "no stand-in at " + address_of(case_index, i);
    port = stand_ins.back()->port();
    if (at == At::Late) stand_ins.back()->answer_late(std::chrono::milliseconds(1500));
    if (at == At::Unreached || at == At::FirstLost) stand_ins.back()->stop_accepting();
  }
  d.host = host_of(case_index);
  d.port = port;
  d.timeouts.connect_timeout = c.connect_timeout;
  d.timeouts.call_timeout = 60;
  // Taking connections again once the first handshake was sent, before it is sent again.
  std::jthread first_lost;
  if (std::ranges::find(c.addresses, At::FirstLost) != c.addresses.end())
    first_lost = std::jthread([&] {
      std::this_thread::sleep_for(c.lost_for);
      for (std::size_t i = 0; i < c.addresses.size(); ++i)
        if (c.addresses[i] == At::FirstLost) stand_ins[i]->accept_again();
    });
  auto connection = connect_database(d, kind);
  if (first_lost.joinable()) first_lost.join();
  if (!connection) return connection.error().to_string();
  auto rows = fetch_sql_rows(*connection, SqlText{"", "SELECT 1"});
  if (rows) return "rows";
  const std::string service =
      fmt::format("{} {}:{}", kind == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server", d.host, port);
  const std::string error = rows.error().to_string();
  return error.starts_with(service) ? error.substr(service.size()) : error;
}

TEST(AddressAttempts, EveryAddressHasItsOwnTimeAndOnlyAServerFoundHoldsUpTheOthers) {
  KVQ_REQUIRE_SERVERS();
  std::string hosts;
  for (std::size_t i = 0; i < address_cases().size(); ++i)
    for (std::size_t a = 0; a < address_cases()[i].addresses.size(); ++a)
      hosts += fmt::format("{} {}\n", address_of(i, a), host_of(i));
  const auto ran = test::with_hosts_file(hosts, [] {
    std::string report;
    for (std::size_t i = 0; i < address_cases().size(); ++i)
      report += fmt::format("{}: {} | {}\n", address_cases()[i].what, call_through(i, DbKind::Postgres),
                            call_through(i, DbKind::StarRocks));
    return report;
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  std::string expected;
  for (const AddressCase& c : address_cases()) expected += fmt::format("{}: {} | {}\n", c.what, c.expected, c.expected);
  EXPECT_EQ(*ran, expected);
}

// The host of many callers at once: 20 addresses, each a stand-in whose answers come
// late, 1 to 2 s.
constexpr std::size_t kCrowdAddresses = 20;
constexpr int kCrowdCallers = 30;
std::string crowd_address(std::size_t index) { return fmt::format("127.0.100.{}", index + 2); }
constexpr std::string_view kCrowdHost = "crowd.address.test";

// Callers at once to the crowd's host of `kind`: how many got their rows, and the
// connections the stand-ins took, at most two a caller or their number.
std::string crowd_through(DbKind kind) {
  DBConnectionDescriptor d = *test::server(kind);
  std::vector<std::unique_ptr<StandInServer>> stand_ins;
  std::uint16_t port = 0;
  for (std::size_t i = 0; i < kCrowdAddresses; ++i) {
    stand_ins.push_back(std::make_unique<StandInServer>(StandInServer::Mode::Proxy, std::string(), d.port,
                                                        std::chrono::seconds(60),
                                                        test::ListenAt{crowd_address(i), port}, 2 * kCrowdCallers));
    if (stand_ins.back()->port() == 0) return "no stand-in at " + crowd_address(i);
    port = stand_ins.back()->port();
    stand_ins.back()->answer_late(std::chrono::milliseconds(1000 + 250 * (i % 5)));
  }
  d.host = kCrowdHost;
  d.port = port;
  d.timeouts.connect_timeout = 30;
  d.timeouts.call_timeout = 60;
  std::atomic<int> served{0};
  {
    std::vector<std::jthread> callers;
    for (int c = 0; c < kCrowdCallers; ++c)
      callers.emplace_back([&d, kind, &served] {
        auto connection = connect_database(d, kind);
        if (connection && fetch_sql_rows(*connection, SqlText{"", "SELECT 1"})) ++served;
      });
  }
  int taken = 0;
  for (const auto& stand_in : stand_ins) taken += stand_in->accepted();
  return fmt::format(
      "{} of {} got rows; {}", served.load(), kCrowdCallers,
      taken <= 2 * kCrowdCallers ? "at most two connections a caller" : fmt::format("{} connections", taken));
}

// Callers at once to a host whose addresses are all slow servers: each waits for the
// server it found rather than opening connections to the others, so none is refused for
// the server's connection limit.
TEST(AddressAttempts, CallersAtOnceToSlowAddressesConnectWithoutMultiplyingConnections) {
  KVQ_REQUIRE_SERVERS();
  std::string hosts;
  for (std::size_t a = 0; a < kCrowdAddresses; ++a) hosts += fmt::format("{} {}\n", crowd_address(a), kCrowdHost);
  const auto ran = test::with_hosts_file(
      hosts, [] { return fmt::format("{} | {}", crowd_through(DbKind::Postgres), crowd_through(DbKind::StarRocks)); });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  const std::string each =
      fmt::format("{} of {} got rows; at most two connections a caller", kCrowdCallers, kCrowdCallers);
  EXPECT_EQ(*ran, each + " | " + each);
}

}  // namespace
}  // namespace kvq::market_data
