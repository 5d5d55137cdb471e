/*
 * Exercises the registry built by registry_with_reserved_scopes, from its first JSON document
 * through whitelist growth to parsing, naming and serializing fields. The helper simulation()
 * supplies the common state: the tokens WETH, USDC and DAI in both whitelists, and the agent
 * alice. parse_text turns a name into a field and field_name turns it back, both against the same
 * registry. Fields refer to tokens by position, so the order of the whitelists matters to the
 * naming and round-trip tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/common_field.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/fields/simulator_registry_codec.hpp"
#include "kvq/serial/io.hpp"
#include "parse_text.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;
using kvq::fields::testing::parse_text;
using Texts = std::vector<std::string>;

// The views borrow the strings' storage, so they must not outlive the argument. In the calls here
// the temporary vector lives until the end of the full expression, which covers the whole
// extend_whitelists call.
std::vector<std::string_view> views(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

// The parser pointer is dereferenced unchecked, so the registry must already hold a parser of this
// type; the same goes for common_tokens.
Texts any_protocol_tokens(const SimulatorRegistry& r) {
  Texts out;
  for (const auto& s : r.find_parser<AgentAnyProtocolFieldParser>()->whitelist.symbols()) out.emplace_back(s.as_str());
  return out;
}
Texts common_tokens(const SimulatorRegistry& r) {
  Texts out;
  for (const auto& s : r.find_parser<CommonFieldParser>()->whitelist.symbols()) out.emplace_back(s.as_str());
  return out;
}

// A simulation's registry after two pools and one agent have registered.
SimulatorRegistry simulation() {
  // The checks are EXPECT because ASSERT returns without a value on failure, which a function
  // returning a registry cannot do. USDC comes twice but is stored once, so the positions are WETH
  // 0, USDC 1, DAI 2.
  SimulatorRegistry r = registry_with_reserved_scopes();
  EXPECT_TRUE(extend_whitelists(r, views({"WETH", "USDC"})));
  EXPECT_TRUE(extend_whitelists(r, views({"USDC", "DAI"})));
  EXPECT_TRUE(r.add_agent("alice"));
  return r;
}

TEST(ReservedScopes, TheRegistryStartsWithThem) {
  const SimulatorRegistry r = registry_with_reserved_scopes();
  ASSERT_EQ(r.scopes().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r.scopes()[i].key.as_str(), kReservedScopes[i]);
  // Each reserved scope fills one level and leaves the other to EmptyFieldParser: "all" and
  // "variables" serve agents, "common" serves the protocol level. That is why alice.all.pnl parses
  // below while all.pnl does not.
  EXPECT_EQ(*ks::to_json(r),
            R"({"base_parser":{"GlobalFieldParser":{}},"agents":[],"parsers":{)"
            R"("all":{"agent":{"AgentAnyProtocolFieldParser":{"whitelist":[]}},"protocol":{"EmptyFieldParser":null}},)"
            R"("variables":{"agent":{"AgentVariableParser":{"variables":{}}},"protocol":{"EmptyFieldParser":null}},)"
            R"("common":{"agent":{"EmptyFieldParser":null},"protocol":{"CommonFieldParser":{"whitelist":[]}}}}})");
  for (std::string_view name : {"all", "variables", "common"}) EXPECT_TRUE(is_reserved_scope(name));
  // The match is exact, so a different letter case or an empty text is not reserved.
  for (std::string_view name : {"All", "pool", ""}) EXPECT_FALSE(is_reserved_scope(name));
}

TEST(ReservedScopes, ExtendingWhitelistsAppendsToBothInOrder) {
  SimulatorRegistry r = registry_with_reserved_scopes();
  // The second A is dropped within one call and the second B across calls; first-seen order gives
  // A, B, C.
  ASSERT_TRUE(extend_whitelists(r, views({"A", "B", "A"})));
  ASSERT_TRUE(extend_whitelists(r, views({"B", "C"})));
  EXPECT_EQ(any_protocol_tokens(r), (Texts{"A", "B", "C"}));
  EXPECT_EQ(common_tokens(r), (Texts{"A", "B", "C"}));

  // D is valid and comes before the bad symbol, yet neither list gains it: one bad symbol rejects
  // the whole batch.
  auto bad = extend_whitelists(r, views({"D", "E/F"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), kvq::core::TokenSymbol::create("E/F").error().to_string());
  EXPECT_EQ(any_protocol_tokens(r), (Texts{"A", "B", "C"}));
  EXPECT_EQ(common_tokens(r), (Texts{"A", "B", "C"}));
}

TEST(ReservedScopes, ExtendingWithoutTheParsersIsReported) {
  SimulatorRegistry bare(std::make_unique<GlobalFieldParser>());
  auto none = extend_whitelists(bare, views({"A"}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "AgentAnyProtocolFieldParser cannot be missing, big bug happened");

  ASSERT_TRUE(
      bare.add_protocol("all", std::make_unique<EmptyFieldParser>(), std::make_unique<AgentAnyProtocolFieldParser>()));
  auto half = extend_whitelists(bare, views({"A"}));
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().to_string(), "CommonFieldParser cannot be missing, big bug happened");
  EXPECT_EQ(any_protocol_tokens(bare), (Texts{"A"}));  // the first whitelist already grew
}

// Every field of the reserved scopes: parsed, named, parsed again, and carried
// through every document form.
TEST(ReservedScopes, EveryBuiltInFieldRoundTrips) {
  // Agents' variables are declared only through the registry's document.
  std::string document = *ks::to_json(simulation());
  const std::string no_variables = R"("variables":{})";
  // The closing brace in the pattern picks the right spot: the scope key has the same name but is
  // followed by {"agent", so only the inner, empty map matches. Were the text absent, replace
  // would throw on the npos position.
  document.replace(document.find(no_variables), no_variables.size(), R"("variables":{"alice":["x"]})");
  auto read = ks::from_json<SimulatorRegistry>(document);
  ASSERT_TRUE(read) << read.error().text();
  const SimulatorRegistry& r = *read;
  // These are already in canonical form, so field_name must give them back unchanged. DAI/WETH
  // pairs tokens from different extend_whitelists calls, since the whitelist knows tokens and not
  // pools.
  const Texts names = {
      "current_time",
      "last_update",
      R"(common.market_spot:{pair="WETH/USDC"})",
      R"(common.market_spot:{pair="DAI/WETH"})",
      R"(alice.all.wallet_holdings:{token="DAI"})",
      "alice.all.net_position",
      "alice.all.total_holding",
      "alice.all.pnl",
      "alice.all.total_fees",
      "alice.variables.x",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto field = parse_text(r, name);
    ASSERT_TRUE(field) << field.error();
    EXPECT_EQ(*r.field_name(*field), name);
    // The readers are not told which form was written; they must recognize maps and arrays by
    // themselves.
    for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
      auto json = ks::from_json<SimulationField>(*ks::to_json(*field, ks::JsonStyle::Compact, ks::WriteContext{form}));
      ASSERT_TRUE(json) << json.error().text();
      EXPECT_EQ(*json, *field);
      auto packed = ks::from_msgpack<SimulationField>(*ks::to_msgpack(*field, form));
      ASSERT_TRUE(packed) << packed.error().text();
      EXPECT_EQ(*packed, *field);
    }
  }
  // A registry read back names and parses the same fields.
  auto back = ks::from_json<SimulatorRegistry>(*ks::to_json(r));
  ASSERT_TRUE(back) << back.error().text();
  for (const std::string& name : names) {
    auto field = parse_text(*back, name);
    ASSERT_TRUE(field) << field.error();
    EXPECT_EQ(*back->field_name(*field), name);
    // Equality across the two registries holds only if the document keeps the whitelist order, as
    // fields carry token positions.
    EXPECT_EQ(*field, *parse_text(r, name));
  }
}

TEST(ReservedScopes, OptionsAreWrittenCanonically) {
  SimulatorRegistry r = simulation();
  struct Case {
    std::string text, canonical;
  };
  const std::vector<Case> cases = {
      {R"(common.market_spot:{"WETH/USDC"})", R"(common.market_spot:{pair="WETH/USDC"})"},
      {R"(alice.all.wallet_holdings:{"USDC"})", R"(alice.all.wallet_holdings:{token="USDC"})"},
  };
  for (const Case& c : cases) {
    auto field = parse_text(r, c.text);
    ASSERT_TRUE(field) << field.error();
    EXPECT_EQ(*r.field_name(*field), c.canonical);
  }
  // Positions never move, so a field parsed earlier keeps its text.
  auto before = parse_text(r, cases[1].text);
  // ZRX is appended at position 3 and WETH is already present, so USDC stays at position 1 and the
  // older field still renders as USDC.
  ASSERT_TRUE(extend_whitelists(r, views({"ZRX", "WETH"})));
  EXPECT_EQ(*r.field_name(*before), cases[1].canonical);
}

TEST(ReservedScopes, ParseErrorsThroughTheRegistry) {
  const SimulatorRegistry r = simulation();
  struct Case {
    std::string text, error;
  };
  // Two components ask for the protocol level and three for the agent level, so the first three
  // cases reach an empty parser. An option error shows just its outer context here, not the reason
  // below it.
  const std::vector<Case> cases = {
      {"all.pnl", "Error parsing field: Unknown field pnl"},
      {"variables.x", "Error parsing field: Unknown field x"},
      {"alice.common.market_spot", "Error parsing field: Unknown field market_spot"},
      {"bob.all.pnl", "Unknown agent bob"},
      {"alice.every.pnl", "Unknown protocol every"},
      {"alice.all.wallet_holdings", "Error parsing field: Missing named positional parameter token(0)"},
      {R"(alice.all.wallet_holdings:{"ZRX"})", "Error parsing field: Error in option token:"},
      {R"(alice.all.pnl:{token="DAI"})", "Error parsing field: Unknown named parameter token: DAI"},
      {"alice.variables.x", "Error parsing field: Agent alice doesn't possess variable x"},
      {"alice.all.pnl.x", "Invalid identifier alice.all.pnl.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = parse_text(r, c.text);
    ASSERT_FALSE(field);
    EXPECT_EQ(field.error(), c.error);
  }
}

}  // namespace
