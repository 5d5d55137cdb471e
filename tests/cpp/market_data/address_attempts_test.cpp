// Every address of a database host is tried as the field's clients try them: each
// gets what is left of `connect-timeout`, the next one started beside it after a short
// delay, or at once when it refused or hung up without a word. Hosts whose addresses
// misbehave are made in a child whose hosts file names them (name_service_child.hpp),
// each address a stand-in on loopback in front of the test server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  Serving,  // the test server, through a proxy
  Late,     // the test server, whose first answer comes 1.5 s late
  Silent,   // takes the connection and never answers
  Hangup,   // takes the connection and closes it at once
};

struct AddressCase {
  std::string_view what;
  std::vector<At> addresses;  // in the resolver's order
  std::uint32_t connect_timeout;
  std::string_view expected;  // "rows", or the error after the service's name
};

const std::vector<AddressCase>& address_cases() {
  static const std::vector<AddressCase> cases = [] {
    std::vector<At> nine_silent(9, At::Silent);
    nine_silent.push_back(At::Serving);
    return std::vector<AddressCase>{
        {"four slow addresses", {At::Late, At::Late, At::Late, At::Late}, 5, "rows"},
        {"nine silent, then one serving", nine_silent, 5, "rows"},
        {"one hanging up, then one serving", {At::Hangup, At::Serving}, 5, "rows"},
        {"only silent ones",
         {At::Silent, At::Silent},
         1,
         ": timed out after 1 s connecting (setting `connect-timeout`)"},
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
  }
  d.host = host_of(case_index);
  d.port = port;
  d.timeouts.connect_timeout = c.connect_timeout;
  d.timeouts.call_timeout = 60;
  auto connection = connect_database(d, kind);
  if (!connection) return connection.error().to_string();
  auto rows = fetch_sql_rows(*connection, SqlText{"", "SELECT 1"});
  if (rows) return "rows";
  const std::string service =
      fmt::format("{} {}:{}", kind == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server", d.host, port);
  const std::string error = rows.error().to_string();
  return error.starts_with(service) ? error.substr(service.size()) : error;
}

TEST(AddressAttempts, EveryAddressHasTheTimeLeftAndASilentOneHoldsUpNoOther) {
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

}  // namespace
}  // namespace kvq::market_data
