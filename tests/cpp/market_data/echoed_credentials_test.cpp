// A GraphQL service that echoes the request's credentials back finds each of them shown
// as "***" in the failure's text, wherever and however the answer carries them: in a
// value the query judges after the envelope decoded, across the cut of a quoted value,
// percent-encoded, JSON-escaped, as the user name that stands for the token, or as a
// Basic token in any form that decodes to the login.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/market_data/transport/basic_auth.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {
// Named apart: the suite's sources are compiled in unity batches.
namespace echoed {

using test::shown;

// The credentials the requests carry. The key holds what percent-encoding and JSON
// escape ("/", "+", '"', "\"); the login's Basic form, dTpTM0NSRVQtcHc=, ends in "=".
const std::string kApiKey = R"(APIKEY-7f/Q+z"9\w)";
const std::string kLogin = "u:S3CRET-pw";
const std::string kToken = "TOKEN-4c9e1d";  // a user name without a password

// How each credential could show: its own text, and the starts of the key and of the
// Basic form a cut would leave.
const std::vector<std::string> kForbidden = {"APIKE", "S3CRET", "dTpTM0NS", "TOKEN"};

const Asset kPool{testing::addr("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640")};

// The stand-in answering with `fixture`, the request carrying `userinfo` in its URL and,
// when asked, the API key.
EndpointDescriptor endpoint(const std::string& fixture, const std::string& userinfo, bool key) {
  const EndpointDescriptor plain = *test::graphql_endpoint(fixture);
  const std::string scheme = "https://";
  return {scheme + userinfo + "@" + plain.url.substr(scheme.size()), key ? std::optional(kApiKey) : std::nullopt};
}

std::string globals(const EndpointDescriptor& e) { return shown(compound_v2_globals(std::nullopt, std::nullopt, e)); }

TEST(EchoedCredentials, ShowAsMasksInEveryFailureText) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const std::string ones(95, '1');
  const auto positions = [](const EndpointDescriptor& e) {
    return shown(uniswap_v3_pool_liquidity_positions(e, kPool, std::uint64_t{1}));
  };
  const auto market_calls = [](const EndpointDescriptor& e) {
    return shown(compound_v2_market_calls({}, std::uint64_t{1}, std::nullopt, std::nullopt, std::nullopt, e));
  };
  const struct {
    const char* fixture;
    std::function<std::string(const EndpointDescriptor&)> ask;
    std::string holds;   // the part of the failure's text that quotes the credential
    bool token = false;  // the login is the user name alone
  } cases[] = {
      // Values the query judges once the envelope decoded.
      {"echo_close_factor", globals, "error: invalid decimal \"***\""},
      {"echo_fee_tier", [](const EndpointDescriptor& e) { return shown(uniswap_v3_pool_info(e, kPool)); },
       "error: fee tier '***' is no decimal number: invalid decimal \"***\""},
      {"echo_lp_amount", positions, "error: invalid decimal \"***\""},
      // The key across the 100-byte cut of a quoted value: masked before the cut.
      {"echo_close_factor_long", globals, "error: invalid decimal \"" + ones + "***\""},
      {"echo_trace_index_long", market_calls,
       "error: Failed to deserialize response. Error: invalid type: string \"" + ones + "***\", expected u32\n"},
      // Written otherwise than as sent: percent-encoded, JSON-escaped.
      {"echo_redirect", globals, "\"location\": \"https://elsewhere.test/login?key=***&next=%2F\""},
      {"echo_basic_escaped", globals, "\nBody: {\"error\":\"invalid credentials: Basic ***\"}"},
      {"echo_basic_unpadded", globals, "\nBody: login refused: Basic ***"},
      {"echo_key_json", globals,
       "error: Failed to deserialize response. Error: invalid type: string \"***\", expected a sequence\n"
       "JSON: {\"data\":{\"compoundV2Globals\":{\"closeFactor\":\"***\"}}}"},
      // The user name that is the token, named by the server refusing it.
      {"echo_login_refused", globals, "\nBody: login *** refused", true},
  };
  for (const auto& c : cases) {
    const std::string failure = c.ask(endpoint(c.fixture, c.token ? kToken : kLogin, !c.token));
    EXPECT_NE(failure.find(c.holds), std::string::npos) << c.fixture << ":\n" << failure;
    for (const std::string& start : kForbidden)
      EXPECT_EQ(failure.find(start), std::string::npos) << c.fixture << " shows " << start << ":\n" << failure;
  }
}

// A Basic token decodes to the login however it is written: without its "=" padding,
// or in the URL-safe alphabet. The login's token holds "/" and is padded.
TEST(EchoedCredentials, EveryFormOfABasicTokenIsMasked) {
  const serial::Secrets sent(basic_auth_forms("u", "S3CRET-pw?>"));
  for (const std::string_view token : {"dTpTM0NSRVQtcHc/Pg==", "dTpTM0NSRVQtcHc/Pg", "dTpTM0NSRVQtcHc_Pg==",
                                       "dTpTM0NSRVQtcHc_Pg", "dTpTM0NSRVQtcHc\\/Pg", "dTpTM0NSRVQtcHc_Pg%3D%3D"})
    EXPECT_EQ(serial::truncate_for_message(fmt::format("Basic {};", token), sent), "Basic ***;") << token;
  EXPECT_EQ(basic_auth_forms("u", "a>?b"), std::vector<std::string>{"dTphPj9i"});  // one form for all four
}

// A credential made of backslashes, which an answer may write each as itself, as
// "\\" or as "\u005c": the reading of every one is open, and trying each mix of
// readings grew the masking's time half again with every backslash (3.5 s for some of
// these texts). Places already tried are not tried again, so each text is masked at
// once.
TEST(EchoedCredentials, ACredentialOfBackslashesIsMaskedWithoutTryingEveryReading) {
  const std::string key(40, '\\');
  const serial::Secrets sent({key});
  const struct {
    std::string text, shown;
  } cases[] = {
      {"\"" + std::string(80, '\\') + "\"", "\"***\""},  // JSON-escaped
      {"\"" + key + "\"", "\"***\""},                    // as it is
      {"\"" + std::string(30, '\\') + R"(\u005c\u005C\u005c\u005c\u005c\u005c\u005c\u005c\u005c\u005c")",
       "\"***\""},                                     // some as \u005c
      {std::string(39, '\\'), std::string(78, '\\')},  // one short: no writing of it, shown escaped
      {std::string(78, '\\') + "x", "***x"},           // 78 reads as 40 only in part
  };
  for (const auto& c : cases) EXPECT_EQ(serial::truncate_for_message(c.text, sent), c.shown) << c.text;
}

}  // namespace echoed
}  // namespace
}  // namespace kvq::market_data
