#pragma once
// The HTTPS GraphQL stand-in that scripts/test_services starts for the suite: POST
// /NAME answers with tests/fixtures/market_data/graphql/NAME.http, POST /echo with
// the request's headers and body. The client trusts its CA through SSL_CERT_FILE and
// CURL_CA_BUNDLE.
// Without it (a plain ctest run) the tests that need it are skipped, except under CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/graphql_envelope.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data::test {

// The endpoint answering with fixture `name`, reached as https://{host}:{port}/{name}.
inline std::optional<EndpointDescriptor> graphql_endpoint(std::string_view name, std::string_view host = "localhost") {
  const char* port = std::getenv("KVQ_GRAPHQL_PORT");
  if (port == nullptr) return std::nullopt;
  return EndpointDescriptor{"https://" + std::string(host) + ":" + port + "/" + std::string(name), std::nullopt};
}

// What the stand-in received at /echo: header names in lower case, the body as sent.
struct Echo {
  JsonObject headers;
  std::string body;
};
using EchoData = GraphQlData<"echo", Echo>;

}  // namespace kvq::market_data::test

template <>
struct kvq::serial::Description<kvq::market_data::test::Echo> {
  using R = kvq::market_data::test::Echo;
  static constexpr auto value = record<R>("Echo", field("headers", &R::headers), field("body", &R::body));
};
template <>
struct kvq::serial::Codec<kvq::market_data::test::Echo> : kvq::serial::RecordCodec<kvq::market_data::test::Echo> {};

// Skips the test when the GraphQL server is not running (fails instead under CI).
#define KVQ_REQUIRE_GRAPHQL_SERVER()                                                                    \
  do {                                                                                                  \
    if (!::kvq::market_data::test::graphql_endpoint("")) {                                              \
      if (std::getenv("CI") != nullptr) FAIL() << "GraphQL server not running (scripts/test_services)"; \
      GTEST_SKIP() << "GraphQL server not running: run the suite through scripts/test_services";        \
    }                                                                                                   \
  } while (false)
