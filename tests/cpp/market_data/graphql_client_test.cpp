#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scoped_env.hpp"

namespace kvq::market_data {
namespace {

using testing::ScopedEnv;

using Slot0Data = GraphQlData<"uniswapV3PoolSlot0Data", std::optional<GQlUniswapV3PoolSlot0Data>>;
using test::EchoData;
constexpr const char* kSlot0Query = "\n    query($contract: String!, $at: String) {\n        uniswapV3PoolSlot0Data }";

template <class Data>
std::expected<Data, ErrorChain> query(const EndpointDescriptor& endpoint) {
  auto answer = run_graphql_query<Data>(endpoint, kSlot0Query, ContractAtVariables{"0xab", std::nullopt});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->data);
}

std::string messages(const ErrorChain& e) {
  std::string text;
  for (const auto& m : e.messages()) text += (text.empty() ? "" : "\n") + m;
  return text;
}

std::string port() { return std::getenv("KVQ_GRAPHQL_PORT"); }

TEST(GraphQlClient, DecodesTheAnswerOfTheServer) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  for (const char* fixture : {"slot0", "slow"}) {
    auto data = query<Slot0Data>(*test::graphql_endpoint(fixture));
    ASSERT_TRUE(data) << messages(data.error());
    ASSERT_TRUE(data->value);
    EXPECT_EQ(*serial::to_json(*data->value),
              R"({"timestamp":"2024-01-01T00:00:00Z","blockNumber":17000000,"tick":-201234,)"
              R"("sqrtPriceRatioX96":"3384356543856418352762016"})");
  }
}

TEST(GraphQlClient, EveryFailureOfAnAnswerHasItsText) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const std::string url = "https://localhost:" + port();
  const struct {
    const char* fixture;
    std::string text;
  } cases[] = {
      {"status_201", "Request failed with status: 201 Created\nURL: " + url +
                         "/status_201\nHeaders: {\"content-type\": \"application/json\", \"content-length\": \"163\"}\n"
                         "Body: {\"data\":{\"uniswapV3PoolSlot0Data\":{\"timestamp\":\"2024-01-01 02:00:00+02:00\","
                         "\"blockNumber\":17000000,\"t\u2026 (truncated; was 163 bytes long)"},
      {"status_503", "Request failed with status: 503 Service Unavailable\nURL: " + url +
                         "/status_503\nHeaders: {\"content-type\": \"text/plain\", \"content-length\": \"20\"}\n"
                         "Body: upstream unavailable"},
      {"no_such_fixture", "Request failed with status: 404 Not Found\nURL: " + url +
                              "/no_such_fixture\nHeaders: {\"content-type\": \"text/plain\", \"content-length\": "
                              "\"26\"}\nBody: no fixture no_such_fixture"},
      {"malformed",
       "Failed to parse response as JSON. Error: EOF while parsing a value at line 1 column 50\n"
       "Body: {\"data\": {\"uniswapV3PoolSlot0Data\": {\"timestamp\": "},
      {"errors_with_data",
       "GraphQL errors returned\nuniswapV3PoolSlot0Data:3:5: pool not indexed\n<query>: rate limited"},
      {"missing_data", "Query failed: missing data\nRaw response: {\n  \"data\": null\n}"},
  };
  for (const auto& c : cases) {
    auto data = query<Slot0Data>(*test::graphql_endpoint(c.fixture));
    ASSERT_FALSE(data) << c.fixture;
    EXPECT_EQ(messages(data.error()), c.text) << c.fixture;
  }
}

// A fixture folder answers by the query's root field and variables; variables it has no
// answer for get a 404 naming them.
TEST(GraphQlClient, AFixtureFolderAnswersByTheVariables) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto endpoint = *test::graphql_endpoint("backtest");
  const std::string pool = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";
  auto found = run_graphql_query<Slot0Data>(endpoint, kSlot0Query, ContractAtVariables{pool, "16999999"});
  ASSERT_TRUE(found) << messages(found.error());
  ASSERT_TRUE(found->data.value);
  EXPECT_NE(serial::to_json(*found->data.value)->find(R"("blockNumber":16999999)"), std::string::npos);

  auto missing = run_graphql_query<Slot0Data>(endpoint, kSlot0Query, ContractAtVariables{pool, "17000000"});
  ASSERT_FALSE(missing);
  EXPECT_NE(messages(missing.error())
                .find("Request failed with status: 404 Not Found\nURL: https://localhost:" + port() +
                      "/backtest\nHeaders: {\"content-type\": \"text/plain\", \"content-length\": \"130\"}\n"
                      "Body: no fixture backtest/uniswapV3PoolSlot0Data for variables {\"at\":\"17000000\",\"c"),
            std::string::npos)
      << messages(missing.error());
}

TEST(GraphQlClient, SendsTheBodyAndTheHeaders) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  auto endpoint = *test::graphql_endpoint("echo");
  endpoint.api_key = "s3cret key";
  const struct {
    const char* correlation;  // null: unset
    std::optional<std::string> header;
  } cases[] = {{nullptr, std::nullopt}, {"  id-7\n", "id-7"}, {"   ", ""}};
  for (const auto& c : cases) {
    const ScopedEnv env("TESSARUL_CORRELATION_ID", c.correlation);
    auto data = query<EchoData>(endpoint);
    ASSERT_TRUE(data) << messages(data.error());
    const auto& headers = data->value.headers.value;
    EXPECT_EQ(data->value.body, std::string(R"({"query":)") + *serial::to_json(std::string(kSlot0Query)) +
                                    R"(,"variables":{"contract":"0xab","at":null}})");
    EXPECT_EQ(headers.find("content-type")->as_text(), "application/json");
    EXPECT_EQ(headers.find("x-api-key")->as_text(), "s3cret key");
    const auto* id = headers.find("x-correlation-id");
    EXPECT_EQ(id ? std::optional<std::string>(std::string(id->as_text())) : std::nullopt, c.header);
  }
  endpoint.api_key.reset();
  auto data = query<EchoData>(endpoint);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->value.headers.value.find("x-api-key"), nullptr);
}

// Certificates and host names are always verified; a request that cannot be sent
// says so, without the key or the URL's login.
TEST(GraphQlClient, RefusesWhatItCannotVerifyOrSend) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  {
    auto data = query<Slot0Data>(*test::graphql_endpoint("slot0", "127.0.0.1"));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().messages().front(), "Failed to send request");
    EXPECT_NE(data.error().messages().back().find("127.0.0.1"), std::string::npos) << messages(data.error());
  }
  {
    const ScopedEnv file("SSL_CERT_FILE", std::getenv("KVQ_GRAPHQL_OTHER_CA"));
    const ScopedEnv bundle("CURL_CA_BUNDLE", std::getenv("KVQ_GRAPHQL_OTHER_CA"));
    auto data = query<Slot0Data>(*test::graphql_endpoint("slot0"));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().messages().front(), "Failed to send request");
  }
  {
    auto endpoint = *test::graphql_endpoint("slot0");
    endpoint.api_key = "line\nX-Injected: 1";
    auto data = query<Slot0Data>(endpoint);
    ASSERT_FALSE(data);
    EXPECT_EQ(messages(data.error()), "Failed to send request\ninvalid value of the header X-API-Key");
  }
  {
    auto data = query<Slot0Data>(EndpointDescriptor{"https://user:pw@localhost:" + port() + "/status_503", "k"});
    ASSERT_FALSE(data);
    EXPECT_TRUE(messages(data.error())
                    .starts_with("Request failed with status: 503 Service Unavailable\nURL: "
                                 "https://localhost:" +
                                 port() + "/status_503\n"))
        << messages(data.error());
  }
  {
    // The head arrived, the body broke off.
    auto data = query<Slot0Data>(*test::graphql_endpoint("cut_body"));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().messages().front(), "Failed to get response body") << messages(data.error());
  }
  for (const char* url : {"file:///etc/passwd", "not a url", "https://localhost:1/x"}) {
    auto data = query<Slot0Data>(EndpointDescriptor{url, std::nullopt});
    ASSERT_FALSE(data) << url;
    EXPECT_EQ(data.error().messages().front(), "Failed to send request") << url;
  }
}

// A loopback port nothing listens on.
std::string closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t size = sizeof at;
  (void)::getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
  ::close(s);
  return std::to_string(ntohs(at.sin_port));
}

// Beneath "Failed to send request": the service by scheme, host and port (never the
// login) and what went wrong, then the client's own text.
TEST(GraphQlClient, FailuresNameTheServiceAndWhatWentWrong) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const std::string closed = closed_port();
  struct Case {
    std::string url;
    const char* trusted;  // the only CA the client trusts, when not the stand-in's
    std::string cause;
  } cases[] = {
      {"http://user:secret-pw@127.0.0.1:" + closed + "/slot0", nullptr,
       "GraphQL service http://127.0.0.1:" + closed + ": could not connect"},
      {"https://localhost:" + port() + "/slot0", std::getenv("KVQ_GRAPHQL_OTHER_CA"),
       "GraphQL service https://localhost:" + port() + ": the server's TLS certificate was refused"},
      // The certificate names localhost, not the address.
      {"https://127.0.0.1:" + port() + "/slot0", nullptr,
       "GraphQL service https://127.0.0.1:" + port() + ": the server's TLS certificate was refused"},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> file, bundle;
    if (c.trusted != nullptr) {
      file.emplace("SSL_CERT_FILE", c.trusted);
      bundle.emplace("CURL_CA_BUNDLE", c.trusted);
    }
    auto data = query<Slot0Data>(EndpointDescriptor{c.url, std::nullopt});
    ASSERT_FALSE(data) << c.url;
    const auto& chain = data.error().messages();
    ASSERT_EQ(chain.size(), 3u) << messages(data.error());
    EXPECT_EQ(chain[0], "Failed to send request");
    EXPECT_EQ(chain[1], c.cause);
    EXPECT_EQ(data.error().to_string().find("secret-pw"), std::string::npos) << messages(data.error());
  }
}

}  // namespace
}  // namespace kvq::market_data
