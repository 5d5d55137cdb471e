// The GraphQL service's host is reached as a database host is: its addresses raced
// (address_attempts.hpp), each with `connect-timeout` of its own, the TLS handshake
// included, within `call-timeout`. Each address is a stand-in on loopback in front of
// the HTTPS test service (its certificate is for `localhost`, which the child's hosts
// file gives the case's addresses).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "name_service_child.hpp"
#include "stand_in_server.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {
// Named apart: the suite's sources are compiled in unity batches.
namespace graphql_addresses {

using test::StandInServer;

enum class At { Serving, Silent, Unreached };

struct GraphQlCase {
  std::string_view what;
  std::vector<At> addresses;
  std::uint32_t connect_timeout;
  std::string_view expected;  // "answered", or the error after the service's name
};

std::vector<At> unreached_then_serving(std::size_t unreached) {
  std::vector<At> addresses(unreached, At::Unreached);
  addresses.push_back(At::Serving);
  return addresses;
}

const std::vector<GraphQlCase>& cases() {
  static const std::vector<GraphQlCase> all = {
      {"eight unreached, then one serving, connect-timeout 2 s", unreached_then_serving(8), 2, "answered"},
      {"eight unreached, then one serving, connect-timeout 5 s", unreached_then_serving(8), 5, "answered"},
      {"eight unreached, then one serving, connect-timeout 10 s", unreached_then_serving(8), 10, "answered"},
      {"nine unreached, then one serving", unreached_then_serving(9), 5, "answered"},
      // A server there that never shakes hands has its address's connect-timeout.
      {"one silent, then one serving", {At::Silent, At::Serving}, 2, "answered"},
      {"only unreached ones", std::vector<At>(3, At::Unreached), 1,
       ": timed out after 1 s connecting to each of its 3 addresses (setting `connect-timeout`)"},
  };
  return all;
}

std::string address_of(std::size_t case_index, std::size_t index) {
  return fmt::format("127.0.{}.{}", 200 + case_index, index + 2);
}

// A request through the case's addresses, all on one port: "answered" or the error
// after the service's name.
std::string request_through(std::size_t case_index, std::uint16_t service_port) {
  const GraphQlCase& c = cases()[case_index];
  std::vector<std::unique_ptr<StandInServer>> stand_ins;
  std::uint16_t port = 0;
  for (std::size_t i = 0; i < c.addresses.size(); ++i) {
    const auto mode = c.addresses[i] == At::Silent ? StandInServer::Mode::Silent : StandInServer::Mode::Proxy;
    stand_ins.push_back(std::make_unique<StandInServer>(mode, std::string(), service_port, std::chrono::seconds(60),
                                                        test::ListenAt{address_of(case_index, i), port}));
    if (stand_ins.back()->port() == 0) return "no stand-in at " + address_of(case_index, i);
    port = stand_ins.back()->port();
    if (c.addresses[i] == At::Unreached) stand_ins.back()->stop_accepting();
  }
  const EndpointDescriptor endpoint{fmt::format("https://localhost:{}/echo", port), std::nullopt,
                                    HttpLimits{c.connect_timeout, 3600, std::nullopt, 60}};
  const auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
  if (answer) return "answered";
  const std::string service = fmt::format("Failed to send request: GraphQL service https://localhost:{}", port);
  const std::string error = answer.error().to_string();
  return error.starts_with(service) ? error.substr(service.size()) : error;
}

TEST(GraphQlAddresses, EachAddressHasItsOwnConnectTimeoutAsADatabasesHas) {
  const char* service_port = std::getenv("KVQ_GRAPHQL_PORT");
  if (service_port == nullptr) {
    if (std::getenv("CI") != nullptr) FAIL() << "the GraphQL test service is not running (scripts/test_services)";
    GTEST_SKIP() << "the GraphQL test service is not running: run the suite through scripts/test_services";
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(service_port));
  // Each case in a child of its own, whose hosts file gives `localhost` the case's
  // addresses only.
  std::string report;
  for (std::size_t i = 0; i < cases().size(); ++i) {
    std::string hosts;
    for (std::size_t a = 0; a < cases()[i].addresses.size(); ++a)
      hosts += fmt::format("{} localhost\n", address_of(i, a));
    const auto ran = test::with_hosts_file(hosts, [i, port] { return request_through(i, port); });
    KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
    report += fmt::format("{}: {}\n", cases()[i].what, *ran);
  }
  std::string expected;
  for (const GraphQlCase& c : cases()) expected += fmt::format("{}: {}\n", c.what, c.expected);
  EXPECT_EQ(report, expected);
}

}  // namespace graphql_addresses
}  // namespace
}  // namespace kvq::market_data
