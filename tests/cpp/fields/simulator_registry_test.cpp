/*
 * Tests how SimulatorRegistry routes names to parsers, renders fields back to names, guards
 * registration and survives being written and read. The number of dotted components picks the
 * parser: one goes to the base parser, two to a scope's protocol level, three to an agent and the
 * scope's agent level. The tests largely share sample(), which has the agent alice, the scope
 * "pool" with an empty agent level, and an address scope with both levels filled. Failures are
 * checked by exact text, and refused registrations are also checked for leaving no trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/global_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/fields/simulator_registry_codec.hpp"
#include "kvq/serial/io.hpp"
#include "parse_text.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;
using kvq::fields::testing::parse_text;

// 38 zeros and two letters make the 40 digits of an address. The two constants differ only in
// letter case, so a test can tell a lookup by value from a lookup by text.
const std::string kAddr = "0x" + std::string(38, '0') + "aB";
const std::string kAddrUpper = "0x" + std::string(38, '0') + "AB";

// Global fields at every level stand in for any family: the registry only routes.
SimulatorRegistry sample() {
  SimulatorRegistry r(std::make_unique<GlobalFieldParser>());
  // The protocol level's parser comes first and the agent level's second, the reverse of their
  // order in the document. Swapping them here would make pool.last_update fail to parse.
  EXPECT_TRUE(r.add_protocol("pool", std::make_unique<GlobalFieldParser>(), std::make_unique<EmptyFieldParser>()));
  EXPECT_TRUE(r.add_protocol(kAddr, std::make_unique<GlobalFieldParser>(), std::make_unique<GlobalFieldParser>()));
  EXPECT_TRUE(r.add_agent("alice"));
  return r;
}

TEST(SimulatorRegistry, ParsesByComponentCountAndRendersBack) {
  const SimulatorRegistry r = sample();
  struct Case {
    std::string text;
    // Position of the alternative the field holds: 0 for BaseField, 1 for ProtocolField, 2 for
    // AgentProtocolField.
    std::size_t variant;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"current_time", 0, "current_time"},
      {"pool.last_update", 1, "pool.last_update"},
      {kAddrUpper + ".current_time", 1, kAddr + ".current_time"},  // found in any case, shown as registered
      {"alice." + kAddr + ".last_update", 2, "alice." + kAddr + ".last_update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = parse_text(r, c.text);
    ASSERT_TRUE(field) << field.error();
    EXPECT_EQ(field->value().index(), c.variant);
    auto text = r.field_name(*field);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.canonical);
    // The canonical text must lead back to an equal field, including the case whose input spelled
    // the address differently.
    auto again = parse_text(r, *text);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *field);
  }
  auto agent_field = parse_text(r, "alice." + kAddrUpper + ".current_time");
  // A reference into agent_field, which therefore has to stay alive for the checks below. The
  // field holds the spelling used at registration, not the one in the parsed text.
  const auto& held = std::get<AgentProtocolField>(agent_field->value());
  EXPECT_EQ(held.protocol.as_str(), kAddr);
  EXPECT_TRUE(held.agent.same_block(r.agents()[0]));  // the registered name is shared
}

TEST(SimulatorRegistry, ParseErrors) {
  const SimulatorRegistry r = sample();
  SimulatorRegistry no_agents(std::make_unique<GlobalFieldParser>());
  ASSERT_TRUE(
      no_agents.add_protocol("pool", std::make_unique<GlobalFieldParser>(), std::make_unique<GlobalFieldParser>()));
  struct Case {
    // Not owned: the registries above must outlive the table.
    const SimulatorRegistry* registry;
    std::string text;
    std::string error;
  };
  // Four components are rejected before any lookup, even when some of them name a registered scope
  // or agent. The last case shows how the offending text is rebuilt: positional values first, then
  // named ones sorted by key, so z before y comes out as y before z.
  const std::vector<Case> cases = {
      {&r, "now", "Error parsing field: Unknown field now"},
      {&r, "current_time:{x=\"1\"}", "Error parsing field: Unknown named parameter x: 1"},
      {&r, "dex.current_time", "Unknown protocol dex"},
      {&r, "pool.now", "Error parsing field: Unknown field now"},
      {&no_agents, "alice.pool.current_time", "Unknown agent alice"},  // even though the scope exists
      {&r, "bob.dex.current_time", "Unknown agent bob"},               // the agent is checked first
      {&r, "alice.dex.current_time", "Unknown protocol dex"},
      {&r, "alice.pool.current_time", "Error parsing field: Unknown field current_time"},  // empty agent level
      {&r, kAddr + ".alice.pool.current_time", "Invalid identifier " + kAddr + ".alice.pool.current_time"},
      {&r, "a.b.c.d:{\"p\", z=\"2\", y=\"1\"}", "Invalid identifier a.b.c.d:{\"p\", y=\"1\", z=\"2\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = parse_text(*c.registry, c.text);
    ASSERT_FALSE(field);
    EXPECT_EQ(field.error(), c.error);
  }
  // A scope text that is neither identifier nor address is unknown, not invalid.
  for (std::string_view scope : {"0xab", "1x", ""})
    EXPECT_EQ(r.protocol_entry(scope).error().to_string(), "Unknown protocol " + std::string(scope));
}

TEST(SimulatorRegistry, RegistrationIsRefusedWithoutChange) {
  SimulatorRegistry r = sample();
  struct Case {
    bool agent;
    std::string name;
    std::string error;
  };
  // A second spelling of a registered address counts as a duplicate, yet the message quotes the
  // caller's spelling. Malformed names pass on the error of the identifier type. An agent must be
  // a plain identifier, so an address that is fine as a scope is refused there.
  const std::vector<Case> cases = {
      {false, "pool", "Protocol already exists pool"},
      {false, kAddrUpper, "Protocol already exists " + kAddrUpper},
      {false, "0x12", kvq::core::IdentifierOrAddr::from_str("0x12").error().to_string()},
      {false, "1pool", kvq::core::IdentifierOrAddr::from_str("1pool").error().to_string()},
      {true, "alice", "Agent already exists alice"},
      {true, "1abc", kvq::core::Identifier::create("1abc").error().to_string()},
      {true, kAddr, kvq::core::Identifier::create(kAddr).error().to_string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto done =
        c.agent ? r.add_agent(c.name)
                : r.add_protocol(c.name, std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), c.error);
  }
  // Two scopes and one agent are what sample() registered, so no refused call added anything.
  EXPECT_EQ(r.scopes().size(), 2u);
  EXPECT_EQ(r.agents().size(), 1u);
  // The first registration's parsers stay.
  EXPECT_TRUE(parse_text(r, "pool.current_time"));
}

TEST(SimulatorRegistry, FieldsFromElsewhereFailToRender) {
  const SimulatorRegistry r = sample();
  // Fields built by hand can name scopes and agents that this registry would never have produced
  // by parsing.
  const DynField now = DynField::make<GlobalField>(GlobalField::Kind::CurrentTime);
  const auto dex = *kvq::core::IdentifierOrAddr::from_str("dex");
  auto unknown = r.field_name(ProtocolField{now, dex});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown protocol dex");
  // The empty agent level of "pool" made no field and renders none.
  auto switched =
      r.field_name(AgentProtocolField{now, *kvq::core::IdentifierOrAddr::from_str("pool"), kvq::core::ArcStr("alice")});
  ASSERT_FALSE(switched);
  // Scope and agent are both registered here, so the refusal comes from the empty parser being
  // handed a field it cannot have made.
  EXPECT_EQ(switched.error().message, kParserSwitched);
  // An agent the registry does not hold renders no name (it would not parse back).
  auto stranger =
      r.field_name(AgentProtocolField{now, *kvq::core::IdentifierOrAddr::from_str(kAddr), kvq::core::ArcStr("bob")});
  ASSERT_FALSE(stranger);
  // This scope's agent level could render the field itself, which leaves the unknown agent as the
  // only reason to fail.
  EXPECT_EQ(stranger.error().message, "Unknown agent bob");
}

TEST(SimulatorRegistry, FindsParsersByType) {
  SimulatorRegistry r = sample();
  // Both scopes hold parsers of this type; comparing pointers shows that the one in the scope
  // registered first is returned.
  EXPECT_EQ(r.find_parser<GlobalFieldParser>(), r.scopes()[0].entry.protocol.get());
  SimulatorRegistry bare(std::make_unique<GlobalFieldParser>());
  EXPECT_EQ(bare.find_parser<GlobalFieldParser>(), nullptr);  // the base parser is not a scope's
}

TEST(SimulatorRegistry, DocumentForms) {
  const SimulatorRegistry r = sample();
  // Scopes appear in registration order and the address keeps its registered letter case.
  const std::string json = R"({"base_parser":{"GlobalFieldParser":{}},"agents":["alice"],"parsers":{"pool":)"
                           R"({"agent":{"EmptyFieldParser":null},"protocol":{"GlobalFieldParser":{}}},")" +
                           kAddr + R"(":{"agent":{"GlobalFieldParser":{}},"protocol":{"GlobalFieldParser":{}}}}})";
  EXPECT_EQ(*ks::to_json(r), json);

  // Matching text alone would not prove that lookups work, so a name with the other spelling of
  // the address is parsed as well. That exercises the agent list, the search by address value and
  // the agent-level parser of the registry read back.
  const auto same = [&](const SimulatorRegistry& back) {
    EXPECT_EQ(*ks::to_json(back), json);
    auto field = parse_text(back, "alice." + kAddrUpper + ".last_update");
    EXPECT_TRUE(field) << field.error();
  };
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_json<SimulatorRegistry>(*ks::to_json(r, ks::JsonStyle::Compact, ks::WriteContext{form}));
    ASSERT_TRUE(back) << back.error().text();
    same(*back);
    auto unpacked = ks::from_msgpack<SimulatorRegistry>(*ks::to_msgpack(r, form));
    ASSERT_TRUE(unpacked) << unpacked.error().text();
    same(*unpacked);
  }

  // Repeated agents collapse; a repeated scope keeps its last entry; keys in any order.
  auto merged = ks::from_json<SimulatorRegistry>(
      R"({"parsers":{"pool":{"agent":{"EmptyFieldParser":null},"protocol":{"EmptyFieldParser":null}},)"
      R"("pool":{"protocol":{"GlobalFieldParser":{}},"agent":{"GlobalFieldParser":{}},"x":1}},)"
      R"("note":0,"agents":["bob","bob"],"base_parser":{"EmptyFieldParser":null}})");
  ASSERT_TRUE(merged) << merged.error().text();
  // A document may repeat names that add_agent and add_protocol would refuse.
  EXPECT_EQ(merged->agents().size(), 1u);
  EXPECT_EQ(merged->scopes().size(), 1u);
  // The first "pool" entry has empty parsers at both levels, so this parses only if the later
  // entry won.
  EXPECT_TRUE(parse_text(*merged, "bob.pool.current_time"));
}

TEST(SimulatorRegistry, DocumentErrors) {
  const std::string entry = R"({"agent":{"EmptyFieldParser":null},"protocol":{"EmptyFieldParser":null}})";
  struct Case {
    std::string json;
    std::string error;
  };
  // Columns show where the reader gives up. In {"agents":[],"agents":[]} the second key ends at
  // column 21, so the duplicate is reported before its value is read. A missing member is noticed
  // at the closing brace, column 52 in the first case.
  const std::vector<Case> cases = {
      {R"({"base_parser":{"GlobalFieldParser":{}},"agents":[]})", "missing field `parsers` at line 1 column 52"},
      {R"({"agents":[],"agents":[]})", "duplicate field `agents` at line 1 column 21"},
      {R"([{"GlobalFieldParser":{}},[]])",
       "invalid length 2, expected struct SimulatorRegistry with 3 elements at line 1 column 29"},
      {R"([{"GlobalFieldParser":{}},[],{"pool":[{"EmptyFieldParser":null}]}])",
       "invalid length 1, expected struct ProtocolRegistryEntry with 2 elements at line 1 column 64"},
      {R"([{"GlobalFieldParser":{}},["1abc"],{}])",
       kvq::core::Identifier::create("1abc").error().to_string() + " at line 1 column 33"},
      {R"([{"GlobalFieldParser":{}},[],{"0x12":)" + entry + "}]",
       kvq::core::IdentifierOrAddr::from_str("0x12").error().to_string() + " at line 1 column 36"},
      {R"([{"Nope":{}},[],{}])", "unknown variant `Nope`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = ks::from_json<SimulatorRegistry>(c.json);
    ASSERT_FALSE(r);
    // Only as much of the message as the case spells out is compared, which lets the "Nope" case
    // omit the list of registered names and the position.
    EXPECT_EQ(r.error().text().substr(0, c.error.size()), c.error) << r.error().text();
  }
}

}  // namespace
