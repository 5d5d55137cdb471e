#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/captured_log.hpp"

namespace kvq::market_data {
namespace {

std::string headers_of(const GraphQlHttpRequest& r) {
  std::string text;
  for (const auto& [name, value] : r.headers) text += name + "=[" + value + "] ";
  return text;
}

TEST(GraphQlRequest, CarriesTheKeyAndTheTrimmedCorrelationId) {
  const struct {
    const char* correlation;  // null: unset
    std::optional<std::string> key;
    std::string headers;
  } cases[] = {
      {nullptr, std::nullopt, "Content-Type=[application/json] "},
      {nullptr, "k", "Content-Type=[application/json] X-API-Key=[k] "},
      {"  abc \n", std::nullopt, "Content-Type=[application/json] X-CORRELATION-ID=[abc] "},
      {"   ", std::nullopt, "Content-Type=[application/json] X-CORRELATION-ID=[] "},
      {"\u3000\u00a0a b\u2029\t", std::nullopt, "Content-Type=[application/json] X-CORRELATION-ID=[a b] "},
      {"caf\xe9", std::nullopt, "Content-Type=[application/json] "},  // not UTF-8: no header
  };
  for (const auto& c : cases) {
    if (c.correlation != nullptr)
      ::setenv("TESSARUL_CORRELATION_ID", c.correlation, 1);
    else
      ::unsetenv("TESSARUL_CORRELATION_ID");
    const auto request = graphql_request_builder({"https://h/graphql", c.key});
    EXPECT_EQ(headers_of(request), c.headers) << (c.correlation ? c.correlation : "unset");
    EXPECT_FALSE(request.refused);
    EXPECT_EQ(request.url, "https://h/graphql");
  }
  ::unsetenv("TESSARUL_CORRELATION_ID");
}

// The key is announced, never written out.
TEST(GraphQlRequest, LogsThatAKeyIsSetNotTheKey) {
  testing::start_capture();
  graphql_request_builder({"https://h", std::nullopt});
  EXPECT_TRUE(testing::captured_events().empty());
  graphql_request_builder({"https://h", "s3cret"});
  EXPECT_EQ(testing::captured_events(), std::vector<std::string>{"DEBUG tessarul_io::graphql_api: API key set"});
}

// A header value with a control byte other than tab is kept as the reason sending
// will fail: building itself never fails.
TEST(GraphQlRequest, RefusesControlBytesWhenSent) {
  for (const char* key : {"a\nb", "a\rb", "a\x7f", "a\x01"}) {
    const auto request = graphql_request_builder({"https://h", key});
    EXPECT_EQ(request.refused, "invalid value of the header X-API-Key") << key;
  }
  EXPECT_FALSE(graphql_request_builder({"https://h", "a\tb"}).refused);
  ::setenv("TESSARUL_CORRELATION_ID", "a\x01z", 1);
  EXPECT_EQ(graphql_request_builder({"not a url", std::nullopt}).refused,
            "invalid value of the header X-CORRELATION-ID");
  ::unsetenv("TESSARUL_CORRELATION_ID");
}

TEST(GraphQlRequest, DebugTextHidesTheKeyAndTheLogin) {
  const auto request = graphql_request_builder({"https://user:pw@h:8443/q?x=1", "s3cret"});
  EXPECT_EQ(debug_text(request), R"(POST https://h:8443/q?x=1 {"Content-Type": "application/json", "X-API-Key": ***})");
  EXPECT_EQ(url_without_userinfo("https://h/q"), "https://h/q");
  EXPECT_EQ(url_without_userinfo("https://u@h/q"), "https://h/q");
  EXPECT_EQ(url_without_userinfo("ht tp://u:p@h/q"), "ht tp://h/q");
}

// The body of each query: compact, every variable written in order, nulls included.
TEST(GraphQlRequest, BodiesOfTheFourteenQueries) {
  auto body = [](const auto& variables) { return graphql_request_body("query { x }", *serial::to_json(variables)); };
  const std::string q = R"({"query":"query { x }","variables":)";
  const struct {
    std::string body, expected;
  } cases[] = {
      {body(TokenInfoVariables{"Ethereum", "0xab"}), q + R"({"_blockchain":"Ethereum","descriptor":"0xab"}})"},
      {body(AllTokenInfoVariables{"Ethereum"}), q + R"({"_blockchain":"Ethereum"}})"},
      {body(BlocksFromIntervalVariables{"Ethereum", "17000000", {}, {}, {}}),
       q + R"({"_blockchain":"Ethereum","begin":"17000000","end":null,"limit":null,"offset":null}})"},
      {body(BlocksFromIntervalVariables{"Ethereum", {}, "2024-01-01 00:00:00 UTC", 4294967295U, 0}),
       q + R"({"_blockchain":"Ethereum","begin":null,"end":"2024-01-01 00:00:00 UTC","limit":4294967295,"offset":0}})"},
      {body(ContractVariables{"0xab"}), q + R"({"contract":"0xab"}})"},
      {body(TokenPairVariables{"WETH", {}}), q + R"({"token0":"WETH","token1":null}})"},
      {body(ContractAtVariables{"0xab", "5"}), q + R"({"contract":"0xab","at":"5"}})"},
      {body(ContractSeriesVariables{"0xab", "1", {}, 10, {}}),
       q + R"({"contract":"0xab","begin":"1","end":null,"limit":10,"offset":null}})"},
      {body(ContractAtRequiredVariables{"0xab", "5"}), q + R"({"contract":"0xab","at":"5"}})"},
      {body(IntervalVariables{}), q + R"({"begin":null,"end":null}})"},
      {body(NoVariables{}), q + "{}}"},
      {body(MarketsSeriesVariables{{"0x1", "0x2"}, "1", "2", {}, 3}),
       q + R"({"markets":["0x1","0x2"],"begin":"1","end":"2","limit":null,"offset":3}})"},
      {body(MarketsSeriesVariables{{}, "1", {}, {}, {}}),
       q + R"({"markets":[],"begin":"1","end":null,"limit":null,"offset":null}})"},
      {body(MarketSnapshotVariables{"0x1", true, {}}),
       q + R"({"market":"0x1","exclusive_upper_bound":true,"at":null}})"},
      {body(MarketEventVariables{"0x1", "Borrow", "7"}), q + R"({"market":"0x1","event_type":"Borrow","at":"7"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected);
  EXPECT_EQ(graphql_request_body("\n  q(\"a\")\t", "{}"), R"({"query":"\n  q(\"a\")\t","variables":{}})");
}

}  // namespace
}  // namespace kvq::market_data

namespace kvq::market_data {
namespace {

TEST(GraphQlVariables, TextsThatAreNotUtf8AreRefusedByName) {
  const auto refused = [](const auto& variables) { return invalid_utf8_variable(serial::write_value(variables)); };
  EXPECT_EQ(refused(TokenInfoVariables{"Ethereum",
                                       "US\xFF"
                                       "DC"}),
            "variable `descriptor` is not valid UTF-8");
  EXPECT_EQ(refused(TokenInfoVariables{"Eth\xC3", "USDC"}), "variable `_blockchain` is not valid UTF-8");
  EXPECT_EQ(refused(MarketsSeriesVariables{{"0xa", "0x\xE2\x82"}, "1", std::nullopt, std::nullopt, std::nullopt}),
            "variable `markets` is not valid UTF-8");
  EXPECT_EQ(refused(TokenInfoVariables{"Ethereum", "\xC3\xA9 \\\" \n"}), std::nullopt);
}

}  // namespace
}  // namespace kvq::market_data
