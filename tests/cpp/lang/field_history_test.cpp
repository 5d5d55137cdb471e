// Lookups remember where the asking field lives; what they return must still be
// the asked field's series when that memory is stale or shared.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fields/agent_variable_field.hpp"
#include "kvq/lang/field_history.hpp"

namespace {

using kvq::decimal::Decimal;
using kvq::lang::FieldHistory;

kvq::fields::SimulationField variable(const std::string& agent, int i) {
  return kvq::fields::testing::agent_variable_field(agent, "v" + std::to_string(i));
}

TEST(FieldHistory, AnotherFieldAtARememberedAddressFindsItsOwnSeries) {
  FieldHistory history;
  history[variable("alice", 1)].push_back({1, Decimal(10)});
  history[variable("bob", 1)].push_back({1, Decimal(20)});

  std::optional<kvq::fields::SimulationField> asking;
  asking.emplace(variable("alice", 1));
  ASSERT_NE(history.find(*asking), nullptr);
  EXPECT_EQ(history.find(*asking)->front().value, Decimal(10));
  // Same address, another field (sharing the field object, another agent).
  const auto shared = std::get<kvq::fields::AgentProtocolField>(asking->value()).field;
  asking.emplace(kvq::fields::AgentProtocolField{shared, *kvq::core::IdentifierOrAddr::from_str("variables"),
                                                 kvq::core::ArcStr("bob")});
  EXPECT_EQ(history.find(*asking)->front().value, Decimal(20));
  asking.emplace(variable("carol", 1));
  EXPECT_EQ(history.find(*asking), nullptr);
}

// More asking fields than remembered slots: every lookup stays right.
TEST(FieldHistory, ManyAskersShareSlots) {
  FieldHistory history;
  constexpr int kFields = 2000;
  for (int i = 0; i < kFields; ++i) history[variable("alice", i)].push_back({1, Decimal(i)});
  std::vector<kvq::fields::SimulationField> askers;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kFields; ++i) askers.push_back(variable("alice", i));
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < askers.size(); ++k) {
      const auto* series = history.find(askers[k]);
      ASSERT_NE(series, nullptr);
      ASSERT_EQ(series->front().value, Decimal(static_cast<std::int64_t>(k % kFields)));
    }
  }
}

// Copies and removals forget remembered lookups: they would name another map's
// entries, or positions that moved.
TEST(FieldHistory, CopiesAndRemovalsFindTheirOwnSeries) {
  FieldHistory history;
  const auto a = variable("alice", 1);
  const auto b = variable("bob", 1);
  history[a].push_back({1, Decimal(10)});
  history[b].push_back({1, Decimal(20)});
  ASSERT_EQ(history.find(b)->front().value, Decimal(20));  // remembered

  FieldHistory copy = history;
  copy[b].front().value = Decimal(21);
  EXPECT_EQ(copy.find(b)->front().value, Decimal(21));
  EXPECT_EQ(history.find(b)->front().value, Decimal(20));

  history.erase_if([&](const kvq::fields::SimulationField& f) { return f == a; });
  EXPECT_EQ(history.find(a), nullptr);
  ASSERT_NE(history.find(b), nullptr);
  EXPECT_EQ(history.find(b)->front().value, Decimal(20));
  EXPECT_EQ(history.size(), 1u);

  FieldHistory moved = std::move(copy);
  EXPECT_EQ(moved.find(b)->front().value, Decimal(21));
}

}  // namespace
