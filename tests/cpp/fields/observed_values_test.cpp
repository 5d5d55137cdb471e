/*
 * Covers the insertion-ordered collection of observed values, the matching set of fields, the
 * naming of values through a registry, and the builder that reuses a layout. A field is the key:
 * inserting an equal one replaces the value and keeps the place, and lookups and iteration must
 * agree on that. Naming turns each entry into its canonical text in the same order, or fails as a
 * whole. The builder takes a kept layout by reference and updates it, so successive builds with
 * the same fields can share one layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/reserved_scopes.hpp"

namespace {

using namespace kvq::fields;
using kvq::decimal::Decimal;
using Kind = AgentAnyProtocolField::Kind;

// Fields built from the same arguments are separate objects that compare equal, which is what the
// duplicate checks rely on.
SimulationField agent_field(std::string_view agent, const AgentAnyProtocolField& f) {
  return AgentProtocolField{DynField::make<AgentAnyProtocolField>(f), *kvq::core::IdentifierOrAddr::from_str("all"),
                            kvq::core::ArcStr(agent)};
}

TEST(ObservedValues, EachFieldOnceInInsertionOrder) {
  ObservedValues values;
  values.insert(agent_field("b", AgentAnyProtocolField::figure(Kind::Pnl)), Decimal(1));
  values.insert(agent_field("a", AgentAnyProtocolField::figure(Kind::Pnl)), Decimal(2));
  values.insert(agent_field("b", AgentAnyProtocolField::figure(Kind::Pnl)), Decimal(3));  // an equal field
  ASSERT_EQ(values.size(), 2u);
  // The entry for "b" was inserted first and stays first, now with the value 3 in place of 1.
  EXPECT_EQ((*values.begin()).second, Decimal(3));
  EXPECT_EQ(*values.find(agent_field("a", AgentAnyProtocolField::figure(Kind::Pnl))), Decimal(2));
  EXPECT_EQ(values.find(agent_field("a", AgentAnyProtocolField::figure(Kind::NetPosition))), nullptr);

  FieldSet set;
  // The set's insert tells whether the field was new; an equal one gives false and leaves the size
  // at 1.
  EXPECT_TRUE(set.insert(agent_field("a", AgentAnyProtocolField::figure(Kind::Pnl))));
  EXPECT_FALSE(set.insert(agent_field("a", AgentAnyProtocolField::figure(Kind::Pnl))));
  EXPECT_TRUE(set.contains(agent_field("a", AgentAnyProtocolField::figure(Kind::Pnl))));
  EXPECT_EQ(set.size(), 1u);
}

// Many fields, past every growth of the index: each is found at its own value, an
// equal one replaces its value in place, and a copy finds the same.
TEST(ObservedValues, ManyFieldsEachFoundAfterTheIndexGrows) {
  const auto field = [](int i) { return agent_field(std::to_string(i), AgentAnyProtocolField::figure(Kind::Pnl)); };
  ObservedValues values;
  FieldSet set;
  for (int i = 0; i < 1000; ++i) {
    values.insert(field(i), Decimal(i));
    EXPECT_TRUE(set.insert(field(i)));
  }
  // Replacing after all the growth must find the existing entry; a missed match would append a
  // second one and make the size 1001.
  values.insert(field(500), Decimal(-1));
  const ObservedValues copy = values;
  ASSERT_EQ(copy.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_NE(copy.find(field(i)), nullptr) << i;
    EXPECT_EQ(*copy.find(field(i)), Decimal(i == 500 ? -1 : i)) << i;
    // Doubles as a lookup in the set, which must still recognise each field after its own growth.
    EXPECT_FALSE(set.insert(field(i))) << i;
  }
  EXPECT_EQ(copy.find(field(1000)), nullptr);
  // The replaced entry is still at position 500, where it was first inserted.
  EXPECT_EQ((*std::next(copy.begin(), 500)).first, field(500));
}

TEST(ObservedValues, NamedByCanonicalText) {
  SimulatorRegistry r = registry_with_reserved_scopes();
  ASSERT_TRUE(extend_whitelists(r, std::vector<std::string_view>{"WETH"}));
  ASSERT_TRUE(r.add_agent("alice"));
  ObservedValues values;
  values.insert(agent_field("alice", AgentAnyProtocolField::wallet_holdings({0})), Decimal(5));
  values.insert(agent_field("alice", AgentAnyProtocolField::figure(Kind::NetPosition)), Decimal::nan());
  auto named = named_observables(values, r);
  ASSERT_TRUE(named) << named.error().message;
  ASSERT_EQ(named->size(), 2u);
  EXPECT_EQ((*named)[0].first, R"(alice.all.wallet_holdings:{token="WETH"})");
  EXPECT_EQ((*named)[0].second, Decimal(5));
  EXPECT_EQ((*named)[1].first, "alice.all.net_position");
  // NaN is tested with is_nan, as equality is no dependable check for it.
  EXPECT_TRUE((*named)[1].second.is_nan());

  // A hand-made field the registry cannot name fails the whole output.
  values.insert(agent_field("alice", AgentAnyProtocolField::wallet_holdings({7})), Decimal(1));
  auto broken = named_observables(values, r);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Token position 7 is outside the whitelist of 1 tokens");
}

}  // namespace

// Observations built over the layout of the last one share it while their fields
// come in its order; any other order, fewer fields or a change made afterwards leaves
// the kept layout as it was.
TEST(ObservedValues, BuiltOverTheLastLayout) {
  const auto field = [](const char* agent) { return agent_field(agent, AgentAnyProtocolField::figure(Kind::Pnl)); };
  // Values are numbered from 1 in the order of the agents, so the result shows which insertion
  // won. The builder is moved from by finish and cannot be used again.
  const auto build = [&](kvq::fields::LayoutPtr& kept, std::vector<const char*> agents) {
    kvq::fields::ObservedValuesBuilder builder(kept, agents.size());
    int i = 0;
    for (const char* agent : agents) builder.insert(field(agent), Decimal(++i));
    return std::move(builder).finish();
  };
  // Writes agent and value pairs in iteration order, such as "a1b2c3". std::get throws for a field
  // that is not an AgentProtocolField, so this suits only the fields made here.
  const auto text = [](const ObservedValues& values) {
    std::string out;
    for (const auto& [f, v] : values)
      out += std::string(std::get<kvq::fields::AgentProtocolField>(f.value()).agent.as_str()) + v.to_string();
    return out;
  };
  kvq::fields::LayoutPtr kept;
  const ObservedValues first = build(kept, {"a", "b", "c"});
  EXPECT_EQ(kept, first.layout());
  // The same fields in the same order give the very same layout object, checked by pointer and not
  // by content.
  ObservedValues same = build(kept, {"a", "b", "c"});
  EXPECT_EQ(same.layout(), first.layout());
  // Without that copy the new field would also show up in the kept layout and in the first
  // observations.
  same.insert(field("d"), Decimal(9));  // copies the shared layout first
  EXPECT_EQ(text(same), "a1b2c3d9");
  EXPECT_EQ(kept->size(), 3u);

  // The order departs from the kept a, b, c at the second field, so a new layout is needed. The
  // values go a=1, c=2, b=3, and the second c turns 2 into 4 in its place, giving "a1c4b3". The
  // new layout then becomes the kept one, while the first observations go on reading their own.
  const ObservedValues swapped = build(kept, {"a", "c", "b", "c"});  // an equal field again replaces its value
  EXPECT_EQ(text(swapped), "a1c4b3");
  EXPECT_EQ(kept, swapped.layout());
  EXPECT_EQ(text(first), "a1b2c3");

  // Both fields match the start of the kept a, c, b, yet the result must not share it, or it would
  // claim a field that has no value. The kept layout shrinks to two fields.
  const ObservedValues fewer = build(kept, {"a", "c"});
  EXPECT_EQ(text(fewer), "a1c2");
  EXPECT_EQ(kept->size(), 2u);
  // An empty build leaves the kept layout alone, so the next full build can still match it.
  EXPECT_TRUE(build(kept, {}).empty());
  EXPECT_EQ(kept->size(), 2u);
}
