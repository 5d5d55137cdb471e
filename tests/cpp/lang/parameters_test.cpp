/*
 * Exercises the life of Parameters: protocols and tokens are added while it is open, seal()
 * consumes it, and the SealedParameters it returns resolve field names and check signatures. A
 * refused addition must leave the registry's scopes as they were. Token lists may be installed
 * repeatedly without disturbing fields resolved before. The signature depends on the start date
 * and the custom functions, not on the registry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/builtin_parser_configs.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/builtin_protocols.hpp"
#include "kvq/lang/parameters.hpp"
#include "lang/sealed_world.hpp"

namespace {

using kvq::fields::SimulationField;
using kvq::lang::CustomFunctions;
using kvq::lang::Parameters;
using kvq::lang::SealedParameters;
using kvq::lang::Signature;
using namespace kvq::lang::testing;

// Counting scopes before and after an addition shows whether a refused one left something behind.
std::size_t scope_count(const Parameters& p) { return p.registry().scopes().size(); }

// The YAML must be a valid config, since its value is moved out and returned directly.
kvq::fields::ProtocolParserConfig config_from(const std::string& yaml) {
  auto config = kvq::fields::ProtocolParserConfig::from_yaml(yaml);
  EXPECT_TRUE(config) << config.error().text();
  return *std::move(config);
}

// A singleton config brings its own protocol name, here `solo`; the display name `Solo` differs in
// case, which the replacement in the test further down relies on.
const std::string kSolo =
    "name: Solo\nsingleton: solo\ncomponents: []\nprotocol_metrics:\n  - name: X\n    symbol: x\n"
    "agent_metrics: []\n";

TEST(Parameters, ProtocolNamesReservedTakenOrInvalidAreRefusedAndLeaveNothing) {
  const auto uniswap = kvq::fields::uniswap_v3_parser_config();
  ASSERT_TRUE(uniswap);
  const kvq::serial::Value pair[] = {
      kvq::serial::Value::array({kvq::serial::Value::text("WETH"), kvq::serial::Value::text("USDC")})};
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  // The rows run in order on one Parameters, so the second `All` fails because the first was
  // added. Reserved words are matched by case: `all` is refused and `All` accepted. `0x12` is
  // judged as an address and lacks the 40 hex digits, while `9lives` breaks the identifier pattern
  // by starting with a digit.
  const std::vector<Case> cases = {
      {"all", "Cannot add UniswapV3 protocol with reserved word 'all'"},
      {"variables", "Cannot add UniswapV3 protocol with reserved word 'variables'"},
      {"common", "Cannot add UniswapV3 protocol with reserved word 'common'"},
      {"All", ""},
      {"All", "Protocol already exists All"},
      {"0x12", "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {"9lives", "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
  };
  Parameters parameters(kStartDate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = scope_count(parameters);
    auto added = parameters.add_protocol_config(*uniswap, c.name, pair);
    if (c.error.empty()) {
      ASSERT_TRUE(added) << added.error().text();
      EXPECT_EQ(scope_count(parameters), before + 1);
    } else {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().text(), c.error);
      // Also holds for names that are refused late, such as a duplicate: no half-registered scope
      // may remain.
      EXPECT_EQ(scope_count(parameters), before);
    }
  }
}

TEST(Parameters, SingletonNameWinsOverTheCallersAndIsCheckedForReservedWords) {
  Parameters parameters(kStartDate);
  ASSERT_TRUE(parameters.add_protocol_config(config_from(kSolo), "ignored", {}));
  EXPECT_TRUE(parameters.registry().protocol_entry("solo"));
  EXPECT_FALSE(parameters.registry().protocol_entry("ignored"));

  std::string reserved = kSolo;
  // The search is case-sensitive, so it skips `name: Solo` and hits the singleton's value; 4 is
  // the length of `solo`.
  reserved.replace(reserved.find("solo"), 4, "common");
  // The caller's name `fine` would be acceptable, so the refusal shows that the check runs on the
  // name really used.
  auto refused = parameters.add_protocol_config(config_from(reserved), "fine", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Cannot add Solo protocol with reserved word 'common'");
}

// Each name as the registry renders it back, or the error of the field parse.
TEST(Parameters, ParseFieldResolvesEveryScopeAndNamesItsFailure) {
  const SealedParameters sealed = sealed_world();
  // Expected texts with a leading `!` are errors, compared by their start. The others are
  // canonical names: an option given by position, `{"USDC"}`, is rendered with its key,
  // `{token="USDC"}`.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"current_time", "current_time"},
      {"last_update", "last_update"},
      {"alice.all.wallet_holdings:{\"USDC\"}", "alice.all.wallet_holdings:{token=\"USDC\"}"},
      {"common.market_spot:{pair=\"WETH/USDC\"}", "common.market_spot:{pair=\"WETH/USDC\"}"},
      {"pool.total_volume:{token=\"WETH\"}", "pool.total_volume:{token=\"WETH\"}"},
      {"alice.pool.liquidity", "alice.pool.liquidity"},
      {"nowhere.x", "!Unknown protocol nowhere"},
      {"bob.all.pnl", "!Unknown agent bob"},
      {"alice.all.wallet_holdings:{token=\"DAI\"}", "!Error parsing field: "},
      {"a..b", "!Syntax Error: "},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto field = sealed.parse_field(text);
    if (expected.starts_with('!')) {
      ASSERT_FALSE(field);
      EXPECT_TRUE(field.error().to_string().starts_with(expected.substr(1))) << field.error().to_string();
    } else {
      ASSERT_TRUE(field) << field.error().to_string();
      auto name = sealed.field_name(*field);
      ASSERT_TRUE(name);
      EXPECT_EQ(*name, expected);
    }
  }
  // The two failures come from different layers: `a..b` is not an identifier at all, while
  // `nowhere.x` is well formed and refused by the registry.
  EXPECT_TRUE(
      std::holds_alternative<kvq::lang::FieldParseError::InvalidIdentifier>(sealed.parse_field("a..b").error().error));
  EXPECT_TRUE(
      std::holds_alternative<kvq::lang::FieldParseError::BadIdentifier>(sealed.parse_field("nowhere.x").error().error));
}

// Installs the lists one after another on the same Parameters, then seals. The agent is added
// because the tests resolve names under `alice`, and seal() is called on an rvalue, which ends the
// use of the open object.
SealedParameters with_token_lists(const std::vector<std::vector<std::string_view>>& lists) {
  Parameters parameters(kStartDate);
  EXPECT_TRUE(parameters.registry().add_agent("alice"));
  for (const auto& tokens : lists) {
    auto installed = parameters.install_tokens(tokens);
    EXPECT_TRUE(installed) << installed.error().text();
  }
  return std::move(parameters).seal();
}

TEST(Parameters, TokensAreAppendedOnceToBothReservedWhitelists) {
  const SealedParameters first = with_token_lists({{"WETH", "USDC"}});
  // USDC and WETH are already present, so the second list adds DAI alone and the order becomes
  // WETH, USDC, DAI. Appending duplicates or sorting could give USDC another position.
  const SealedParameters both = with_token_lists({{"WETH", "USDC"}, {"USDC", "DAI", "WETH"}});
  // Positions never move: a field resolved before the second list is the same field.
  const auto before = first.parse_field("alice.all.wallet_holdings:{\"USDC\"}");
  const auto after = both.parse_field("alice.all.wallet_holdings:{\"USDC\"}");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*before, *after);
  // One name for each reserved scope: `alice.all` and `common` keep separate whitelists, and a
  // token added to just one would fail the other.
  for (const char* name : {"alice.all.wallet_holdings:{\"DAI\"}", "common.market_spot:{pair=\"DAI/WETH\"}"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(first.parse_field(name));
    EXPECT_TRUE(both.parse_field(name));
  }
  Parameters fresh(kStartDate);
  // The slash separates the two tokens of a pair, as in `DAI/WETH`, so a token may not contain
  // one.
  const std::string_view bad[] = {"A/B"};
  EXPECT_FALSE(fresh.install_tokens(bad));
}

TEST(Parameters, TokensNeedTheReservedScopes) {
  // This registry has a global parser and no reserved scopes, so there is no whitelist to append
  // to; the call must return an error.
  Parameters bare(kStartDate, CustomFunctions{},
                  kvq::fields::SimulatorRegistry(std::make_unique<kvq::fields::GlobalFieldParser>()));
  const std::string_view tokens[] = {"WETH"};
  auto installed = bare.install_tokens(tokens);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text(), "AgentAnyProtocolFieldParser cannot be missing, big bug happened");
}

TEST(Parameters, BuiltinProtocolsRegisterTheirMetricNames) {
  const SealedParameters sealed = sealed_world();
  EXPECT_TRUE(sealed.parse_field("pool.total_fees"));
  // Tokens are accepted per protocol: DAI is refused for `pool` and accepted for `compound_v2`
  // just below.
  EXPECT_FALSE(sealed.parse_field("pool.total_volume:{token=\"DAI\"}"));
  EXPECT_TRUE(sealed.parse_field("compound_v2.total_cash:{token=\"DAI\"}"))
      << sealed.parse_field("compound_v2.total_cash:{token=\"DAI\"}").error().to_string();

  // The world already contains compound_v2, so adding it once more is enough to collide.
  Parameters twice = world_parameters();
  const std::vector<std::string> tokens{"USDC"};
  auto again = kvq::lang::add_compound_v2_protocol(twice, tokens);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Protocol already exists compound_v2");
}

TEST(Parameters, SignatureCoversStartDateAndFunctionsOnly) {
  const auto double_it = returning("double_it", {"x"}, local("x"));
  const auto triple = returning("triple", {"x"}, local("x"));
  const auto twice = sealed_world(kStartDate, table_of({double_it, triple})).signature();
  // The same functions in the opposite order, with another registry, must give the same signature.
  EXPECT_EQ(
      Parameters(kStartDate, table_of({triple, double_it}), kvq::fields::registry_with_reserved_scopes()).signature(),
      twice);
  // Each of these four lines changes one input: a second added to the start date, a function
  // dropped, an argument renamed together with its use, and a different body. Function names alone
  // are thus not enough to match.
  EXPECT_NE(sealed_world(kStartDate + std::chrono::seconds(1), table_of({double_it, triple})).signature(), twice);
  EXPECT_NE(sealed_world(kStartDate, table_of({double_it})).signature(), twice);
  EXPECT_NE(sealed_world(kStartDate, table_of({double_it, returning("triple", {"y"}, local("y"))})).signature(), twice);
  EXPECT_NE(sealed_world(kStartDate, table_of({double_it, returning("triple", {"x"}, literal(3))})).signature(), twice);
  // The registry does not enter it.
  EXPECT_EQ(Parameters(kStartDate).signature(), world_parameters().signature());
  // Fixed keys and encoding: the same value in every process and every build.
  EXPECT_EQ(Parameters(kStartDate).signature().to_string(), "62DFFD8C8E6ECBB3");
}

TEST(Parameters, SignatureTextIsUpperHexRightAlignedWithBlanks) {
  // The width is 16, the hex digits of 64 bits: 0xab gives 14 blanks and `AB`. Padding is blank
  // and not zero, so the text has a fixed length but may begin with spaces.
  EXPECT_EQ(Signature{0xab}.to_string(), "              AB");
  EXPECT_EQ(Signature{0}.to_string(), "               0");
  EXPECT_EQ(Signature{~0ull}.to_string(), "FFFFFFFFFFFFFFFF");
}

TEST(Parameters, SealedParametersAcceptOnlyTheirOwnSignature) {
  const SealedParameters sealed = sealed_world();
  EXPECT_TRUE(sealed.check_signature(sealed.signature()));
  // Adding one to an unsigned value wraps at the maximum, so the altered signature differs
  // whatever the real one is.
  auto other = sealed.check_signature(Signature{sealed.signature().value + 1});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "Invalid parameter signature; parameters could be corrupted");
}

}  // namespace
