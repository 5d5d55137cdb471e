#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/queries/token_info/token_info_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {
namespace {

using Slot0Data = GraphQlData<"uniswapV3PoolSlot0Data", std::optional<GQlUniswapV3PoolSlot0Data>>;
using TokenData = GraphQlData<"tokenInfo", GQlTokenInfo>;

const std::string kSlot0 = R"({"uniswapV3PoolSlot0Data":{"timestamp":"2024-01-01T00:00:00Z","blockNumber":5,"tick":-3,)"
                           R"("sqrtPriceRatioX96":"79228162514264337593543950336"}})";

// The answer's outcome: its Data record as compact JSON, or its error chain from the
// top message down, one message per line after "error:".
template <class Data>
std::string outcome(long status, const std::string& body) {
  HttpAnswer answer{
      status, "https://example.test/graphql", {{"content-type", "application/json"}}, body, serial::Secrets::none()};
  auto data = parse_graphql_response<Data>(answer);
  if (data) return *serial::to_json(*data);
  std::string text = "error:";
  for (const auto& m : data.error().messages()) text += "\n" + m;
  return text;
}

std::string error(std::string_view top) { return "error:\n" + std::string(top); }

TEST(GraphQlResponse, EveryOutcomeHasItsText) {
  const std::string a100(100, 'a');
  const struct {
    long status;
    std::string body, result;
  } cases[] = {
      {200, "{\"data\":" + kSlot0 + "}", kSlot0},
      {200, "{\"data\":" + kSlot0 + ",\"errors\":null,\"extensions\":{\"cost\":[1]}}", kSlot0},
      {200, R"({"data":{}})", R"({"uniswapV3PoolSlot0Data":null})"},
      {201, "{\"data\":" + kSlot0 + "}",
       error("Request failed with status: 201 Created\nURL: https://example.test/graphql\nHeaders: "
             "{\"content-type\": \"application/json\"}\nBody: {\"data\":{\"uniswapV3PoolSlot0Data\":{\"timestamp\":"
             "\"2024-01-01T00:00:00Z\",\"blockNumber\":5,\"tick\":-3,\"sqr\u2026 (truncated; was 150 bytes long)")},
      {599, "",
       error("Request failed with status: 599 <unknown status code>\nURL: https://example.test/graphql\n"
             "Headers: {\"content-type\": \"application/json\"}\nBody: ")},
      {500, a100,
       error("Request failed with status: 500 Internal Server Error\nURL: https://example.test/graphql\n"
             "Headers: {\"content-type\": \"application/json\"}\nBody: " +
             a100)},
      {200, "", error("Failed to parse response as JSON. Error: EOF while parsing a value at line 1 column 0\nBody: ")},
      {200, "{\"data\":{}} x",
       error(
           "Failed to parse response as JSON. Error: trailing characters at line 1 column 13\nBody: {\"data\":{}} x")},
      {200, a100 + "a",
       error("Failed to parse response as JSON. Error: expected value at line 1 column 1\nBody: " + a100 +
             "\u2026 (truncated; was 101 bytes long)")},
      {200, "\x1b\t\n",
       error("Failed to parse response as JSON. Error: expected value at line 1 column 1\n"
             "Body: \\u{1b}\\t\\n")},
      {200, "null",
       error("Failed to deserialize response. Error: invalid type: null, expected struct Response\nJSON: null")},
      {200, R"({"data":{"uniswapV3PoolSlot0Data":{"tick":1}},"errors":[{"message":"boom"}]})",
       error("Failed to deserialize response. Error: missing field `timestamp`\nJSON: "
             R"({"data":{"uniswapV3PoolSlot0Data":{"tick":1}},"errors":[{"message":"boom"}]})")},
      {200, R"({"errors":[{"message":"m","path":[1.5]}]})",
       error("Failed to deserialize response. Error: data did not match any variant of untagged enum "
             "PathFragment\nJSON: {\"errors\":[{\"message\":\"m\",\"path\":[1.5]}]}")},
      {200, R"({"errors":[{"message":"m","path":[true]}]})",
       error("Failed to deserialize response. Error: data did not match any variant of untagged enum "
             "PathFragment\nJSON: {\"errors\":[{\"message\":\"m\",\"path\":[true]}]}")},
      {200, R"({"errors":[{"message":"m","path":[2147483648]}]})",
       error("Failed to deserialize response. Error: data did not match any variant of untagged enum "
             "PathFragment\nJSON: {\"errors\":[{\"message\":\"m\",\"path\":[2147483648]}]}")},
      {200, R"({"errors":[{"path":["a"]}]})",
       error(
           "Failed to deserialize response. Error: missing field `message`\nJSON: {\"errors\":[{\"path\":[\"a\"]}]}")},
      {200, R"({"errors":[{"message":"m","locations":[{"line":2147483648,"column":1}]}]})",
       error("Failed to deserialize response. Error: invalid value: integer `2147483648`, expected i32\nJSON: "
             R"({"errors":[{"locations":[{"column":1,"line":2147483648}],"message":"m"}]})")},
      {200, R"({"errors":[{"message":"m","locations":[{"line":1.0,"column":1}]}]})",
       error("Failed to deserialize response. Error: invalid type: floating point `1.0`, expected i32\nJSON: "
             R"({"errors":[{"locations":[{"column":1,"line":1.0}],"message":"m"}]})")},
      {200, R"({"extensions":"x"})",
       error("Failed to deserialize response. Error: invalid type: string \"x\", expected a map\nJSON: "
             R"({"extensions":"x"})")},
      {200, "[null,null,null,null]",
       error("Failed to deserialize response. Error: invalid length 4, expected fewer elements in array\nJSON: "
             "[null,null,null,null]")},
      {200, "[]",
       error("Failed to deserialize response. Error: invalid length 0, expected struct Response with 3 elements\n"
             "JSON: []")},
      {200, R"({"errors":[{"message":"m","locations":[[1]]}]})",
       error("Failed to deserialize response. Error: invalid length 1, expected struct Location with 2 elements\n"
             R"(JSON: {"errors":[{"locations":[[1]],"message":"m"}]})")},
      {200, "[" + kSlot0 + ",null,null]", kSlot0},
      {200, "{\"data\":" + kSlot0 + ",\"errors\":[]}", "error:\nGraphQL errors returned\nUnknown error"},
      {200,
       R"({"errors":[{"message":"A","path":["tokenInfo"],"locations":[{"line":2,"column":3},{"line":9,"column":9}]},)"
       R"({"message":"B"}]})",
       "error:\nGraphQL errors returned\ntokenInfo:2:3: A\n<query>: B"},
      {200, R"({"errors":[{"message":"m","path":[],"locations":[]}]})", "error:\nGraphQL errors returned\n: m"},
      {200, R"({"errors":[{"message":"m","path":["tokenInfo",0,"name","3"],"extensions":{}}]})",
       "error:\nGraphQL errors returned\ntokenInfo/0/name/3: m"},
      {200, R"({"errors":[{"message":"m","path":["a//","",-1]}]})", "error:\nGraphQL errors returned\na////-1: m"},
      {200, R"({"errors":[{"message":"m","path":["a","//"]}]})", "error:\nGraphQL errors returned\na: m"},
      {200, "{}", error("Query failed: missing data\nRaw response: {}")},
      {200, R"({"data":null})", error("Query failed: missing data\nRaw response: {\n  \"data\": null\n}")},
      {200, R"({"data":null,"errors":null,"extensions":{"b":[],"a":{"x":[1,{}]}}})",
       error("Query failed: missing data\nRaw response: {\n  \"data\": null,\n  \"errors\": null,\n  \"extensions\": "
             "{\n    \"a\": {\n      \"x\": [\n        1,\n        {}\n\u2026 (truncated; was 132 bytes long)")},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Slot0Data>(c.status, c.body), c.result) << c.body;
}

TEST(GraphQlResponse, ARequiredRootFieldMustBeThere) {
  EXPECT_EQ(outcome<TokenData>(200, R"({"data":{}})"),
            error("Failed to deserialize response. Error: missing field `tokenInfo`\nJSON: {\"data\":{}}"));
  EXPECT_EQ(outcome<TokenData>(200, R"({"data":{"tokenInfo":null}})"),
            error("Failed to deserialize response. Error: invalid type: null, expected struct GQlTokenInfo\n"
                  "JSON: {\"data\":{\"tokenInfo\":null}}"));
}

TEST(MessageExcerpt, KeepsWholeCharactersWithinTheLimit) {
  const std::string a99(99, 'a'), a100(100, 'a');
  const struct {
    std::string text, excerpt;
  } cases[] = {
      {"", ""},
      {a100, a100},
      {a100 + "b", a100 + "\u2026 (truncated; was 101 bytes long)"},
      {a99 + "\u00e9", a99 + "\u2026 (truncated; was 101 bytes long)"},
      {a99 + "\u20ac", a99 + "\u2026 (truncated; was 102 bytes long)"},
      // The cut counts the text's own bytes; the escapes come after it.
      {a99 + "\x01" + "b", a99 + "\\u{1}\u2026 (truncated; was 101 bytes long)"},
      {a99 + "\x01", a99 + "\\u{1}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serial::truncate_for_message(c.text, serial::Secrets::none()), c.excerpt) << c.text;
}

// A value from outside is quoted up to 100 bytes in every error text, however long it
// is: a decimal text, a string where the answer's record wants another kind.
TEST(MessageExcerpt, ErrorsQuoteAHostileValueInPart) {
  const std::string nines(5'000'000, '9'), long_name(100'000, 'x');
  const std::string note = "\u2026 (truncated; was 5000000 bytes long)";
  EXPECT_EQ(BigDecimal::parse(nines, serial::Secrets::none()).error(),
            "invalid decimal \"" + nines.substr(0, 100) + "\"" + note);
  EXPECT_EQ(BigDecimal::parse(std::string(99, '9') + "\u00e9" + nines, serial::Secrets::none()).error(),
            "invalid decimal \"" + std::string(99, '9') + "\"\u2026 (truncated; was 5000101 bytes long)");
  EXPECT_EQ(BigDecimal::parse("1x", serial::Secrets::none()).error(), "invalid decimal \"1x\"");
  const std::string body = R"({"data":{"tokenInfo":{"address":"0x","decimals":")" + nines + R"(","verified":true}}})";
  const std::string failure = outcome<TokenData>(200, body);
  EXPECT_EQ(failure.substr(0, failure.find("\nJSON: ")),
            "error:\nFailed to deserialize response. Error: invalid type: string \"" + nines.substr(0, 100) + "\"" +
                note + ", expected u8");
  EXPECT_LT(failure.size(), 400u);
}

// An answer that echoes the request shows none of the credentials the request
// carried: neither the API key nor the URL's login in clear or in its Basic form, even
// where the excerpt's cut falls inside one.
TEST(MessageExcerpt, MasksTheCredentialsTheRequestCarried) {
  const serial::Secrets sent({"k3y-S3CRET", "S3CRET-pw", "dTpTM0NSRVQtcHc="});
  const std::string a90(90, 'a');
  const struct {
    std::string text, excerpt;
  } cases[] = {
      {"Authorization: Basic dTpTM0NSRVQtcHc=\r\nX-API-Key: k3y-S3CRET\r\n",
       "Authorization: Basic ***\\r\\nX-API-Key: ***\\r\\n"},
      {"password S3CRET-pw!", "password ***!"},
      // Cut inside a credential: the whole credential is masked, never its start shown.
      {a90 + "k3y-S3CRET" + "b", a90 + "***" + "b"},
      {std::string(98, 'a') + "k3y-S3CRET", std::string(98, 'a') + "\u2026 (truncated; was 108 bytes long)"},
      {std::string(97, 'a') + "k3y-S3CRET" + "bc", std::string(97, 'a') + "***\u2026 (truncated; was 109 bytes long)"},
  };
  for (const auto& c : cases) EXPECT_EQ(serial::truncate_for_message(c.text, sent), c.excerpt) << c.text;
  HttpAnswer echoed{500,
                    "https://example.test/graphql",
                    {{"x-echo", "Basic dTpTM0NSRVQtcHc="}},
                    "{\"x-api-key\":\"k3y-S3CRET\"}",
                    sent};
  EXPECT_EQ(parse_graphql_answer(echoed).error().to_string(),
            "Request failed with status: 500 Internal Server Error\nURL: https://example.test/graphql\nHeaders: "
            "{\"x-echo\": \"Basic ***\"}\nBody: {\"x-api-key\":\"***\"}");
  echoed.status = 200;
  echoed.body = R"({"data":{"tokenInfo":{"address":"0x","decimals":"Basic dTpTM0NSRVQtcHc=","verified":true}}})";
  const auto decoded = parse_graphql_response<TokenData>(echoed);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().to_string(),
            "Failed to deserialize response. Error: invalid type: string \"Basic ***\", expected u8\n"
            "JSON: {\"data\":{\"tokenInfo\":{\"address\":\"0x\",\"decimals\":\"Basic ***\",\"verified\":true}}}");
}

// The errors a server returns are its own texts: each path and message is quoted as
// the bounded excerpt, and a credential the request carried is masked there too.
TEST(MessageExcerpt, ReturnedGraphQlErrorsAreQuotedInPartAndMasked) {
  const std::string long_message(5'000'000, 'm'), long_key(1'000, 'k');
  HttpAnswer answer{200, "https://example.test/graphql", {}, "", serial::Secrets({"k3y-S3CRET"})};
  answer.body = R"({"errors":[{"message":")" + long_message + R"(","path":[")" + long_key +
                R"(",2]},{"message":"echo: x-api-key k3y-S3CRET"}]})";
  const auto decoded = parse_graphql_response<TokenData>(answer);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().messages(),
            (std::vector<std::string>{"GraphQL errors returned",
                                      std::string(100, 'k') + "\u2026 (truncated; was 1002 bytes long): " +
                                          std::string(100, 'm') + "\u2026 (truncated; was 5000000 bytes long)",
                                      "<query>: echo: x-api-key ***"}));
}

// However many entries a server returns, the failure quotes the first ten in the
// server's order, as with a short list, and then counts the others; its text stays a
// few kilobytes long. Made entry by entry at the front of the chain, 100,000 entries
// took half a minute and gave a 3 MB text.
TEST(GraphQlResponse, ALongErrorListIsQuotedInPart) {
  const auto answer_with = [](std::size_t n) {
    std::string body = R"({"errors":[)";
    for (std::size_t i = 0; i < n; ++i) body += fmt::format(R"({}{{"message":"e{}"}})", i == 0 ? "" : ",", i);
    return HttpAnswer{200, "https://example.test/graphql", {}, body + "]}", serial::Secrets::none()};
  };
  const auto entries = [](std::size_t first, std::size_t last) {
    std::vector<std::string> texts;
    for (std::size_t i = first; i < last; ++i) texts.push_back(fmt::format("<query>: e{}", i));
    return texts;
  };
  const auto chain = [](std::vector<std::string> inner) {
    inner.insert(inner.begin(), "GraphQL errors returned");
    return inner;
  };
  const auto with_count = [](std::string count, std::vector<std::string> inner) {
    inner.push_back(std::move(count));
    return inner;
  };
  const struct {
    std::size_t n;
    std::vector<std::string> messages;
  } cases[] = {
      {1, chain(entries(0, 1))},
      {10, chain(entries(0, 10))},
      {11, chain(with_count("and 1 more", entries(0, 10)))},
      {100'000, chain(with_count("and 99990 more", entries(0, 10)))},
  };
  for (const auto& c : cases) {
    const auto decoded = parse_graphql_response<TokenData>(answer_with(c.n));
    ASSERT_FALSE(decoded) << c.n;
    EXPECT_EQ(decoded.error().messages(), c.messages) << c.n;
    EXPECT_LT(decoded.error().to_string().size(), 4096u) << c.n;
  }
}

}  // namespace
}  // namespace kvq::market_data
