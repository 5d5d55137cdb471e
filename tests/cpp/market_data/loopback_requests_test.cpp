// What counts as this machine: an IP literal in 127.0.0.0/8 or ::1, or the name
// localhost. Only there do credentials travel without TLS, and requests there never
// pass through a proxy from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kvq/market_data/transport/http_answer.hpp"
#include "market_data/scoped_env.hpp"
#include "stand_in_server.hpp"

namespace kvq::market_data {
namespace {

using testing::ScopedEnv;

using test::StandInServer;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

std::string send_error(const std::string& url, std::optional<std::string> key) {
  const EndpointDescriptor endpoint{url, std::move(key), HttpLimits{2, 2, std::nullopt}};
  auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
  return answer ? std::string("answered") : answer.error().to_string();
}

TEST(LoopbackRequests, CredentialsTravelInTheClearOnlyToThisMachine) {
  StandInServer here(StandInServer::Mode::Answer, kOk);
  const std::string port = std::to_string(here.port());
  const struct {
    std::string host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"127.1", true},       // the URL parser reads these three as 127.0.0.1,
      {"0x7f000001", true},  // the address the request then goes to
      {"2130706433", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"localhost", true},
      {"LocalHost", true},
      {"127.attacker.example", false},
      {"127.0.0.1.nip.io", false},
      {"localhost.example", false},
      {"api.localhost", false},
      {"localhost.", false},
      {"[::ffff:127.0.0.1]", false},
      {"128.0.0.1", false},
  };
  for (const auto& c : cases) {
    const std::string error = send_error("http://" + c.host + ":" + port + "/graphql", "k");
    const std::string refused = "Failed to send request: refusing to send credentials without TLS to ";
    if (c.loopback)
      EXPECT_FALSE(error.starts_with(refused)) << c.host << ": " << error;
    else
      EXPECT_EQ(error, refused + c.host + ":" + port) << c.host;
  }
}

// A login in a URL written without a scheme goes out as http all the same.
TEST(LoopbackRequests, ALoginWithoutASchemeIsACredential) {
  EXPECT_EQ(send_error("quant:pw@192.0.2.1:8080/graphql", std::nullopt),
            "Failed to send request: refusing to send credentials without TLS to 192.0.2.1:8080");
}

TEST(LoopbackRequests, NeverPassThroughAProxy) {
  StandInServer proxy(StandInServer::Mode::Answer, kOk);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const ScopedEnv via("http_proxy", proxy_url.c_str());
  const ScopedEnv none("no_proxy", "");
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    StandInServer service(StandInServer::Mode::Answer, kOk);
    EXPECT_EQ(send_error("http://" + host + ":" + std::to_string(service.port()) + "/graphql", "k"), "answered");
    EXPECT_TRUE(service.request().starts_with("POST /graphql HTTP/1.1\r\n")) << host << ": " << service.request();
    EXPECT_EQ(proxy.request(), "") << host;
  }
  // Elsewhere the proxy is used, as the environment asks.
  EXPECT_EQ(send_error("http://192.0.2.1/graphql", std::nullopt), "answered");
  EXPECT_TRUE(proxy.request().starts_with("POST http://192.0.2.1/graphql HTTP/1.1\r\n")) << proxy.request();
}

}  // namespace
}  // namespace kvq::market_data
