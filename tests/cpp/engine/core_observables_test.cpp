// All agents in one generator: requests agent by agent, the earliest wish of any,
// an agent's failure that leaves the agents before it their due events, the agents'
// names in the field registry, and their wallets observed from the address book.
#include <gtest/gtest.h>

#include "engine/agent_fixture.hpp"
#include "engine/shared_state_fixture.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/sim/shared_state_views.hpp"

namespace kvq::engine {
namespace {

using testing::agent;
using testing::event;
using testing::sources;
using Schedule = std::vector<std::pair<std::string, std::uint64_t>>;

// The clock starts at block 0 and has no stop, so no event in these tests is cut off by the end of
// a run.
const sim::SimulationTime kTime{0, std::nullopt, sim::SimulationBlockProvider{}};

// Gives a braced list of events its vector type where it is written straight into a call to
// `agent`.
std::vector<AgentEvent> events_of(std::vector<AgentEvent> events) { return events; }

TEST(CoreObservables, RequestsComeAgentByAgentWithTheEarliestWish) {
  std::vector<AgentEvent> alice;
  alice.push_back(event("a1", 3));
  alice.push_back(event("a2", 3));
  alice.push_back(event("a_later", 9));
  std::vector<AgentEvent> bob;
  // First due at block 2 and repeating every 4 blocks, so at block 3 it is already overdue and
  // must still be requested.
  bob.push_back(event("b1", 2, 4));
  CoreObservables agents({agent("alice", std::move(alice)), agent("bob", std::move(bob)), agent("carol", {})});
  SharedState state = testing::empty_shared_state();

  EXPECT_EQ(agents.id().as_str(), "__core__");
  auto batch = agents.next(sim::ClockReading(kTime, 3), state, ObserverOutputs{});
  ASSERT_TRUE(batch && *batch);
  EXPECT_EQ(sources((*batch)->requests), (std::vector<std::string>{"a1", "a2", "b1"}));
  // The repeat counts from the block the event was due, not from the block being read: 2 + 4 = 6,
  // where 3 + 4 would give 7. That is earlier than the 9 of `a_later`, and carol, who has no
  // events, adds no wish.
  EXPECT_EQ((*batch)->next_block, 6U);

  CoreObservables nobody;
  batch = nobody.next(sim::ClockReading(kTime, 3), state, ObserverOutputs{});
  // Having no agents is no failure: the batch is there, but it holds no requests and asks for no
  // next block.
  ASSERT_TRUE(batch && *batch);
  EXPECT_TRUE((*batch)->requests.empty());
  EXPECT_EQ((*batch)->next_block, std::nullopt);
}

TEST(CoreObservables, AFailingAgentLeavesTheAgentsBeforeItTheirDueEvents) {
  CoreObservables agents({agent("alice", events_of({event("a", 5)})),
                          agent("bob", events_of({event("broken", 5, 10, "pool.dex_spot > 1"), event("b", 5)})),
                          agent("carol", events_of({event("c", 5)}))});
  SharedState state = testing::empty_shared_state();
  // Takes the agents, so it comes after they are built. The condition on `broken` then fails when
  // it is evaluated, which makes bob the failing agent between two sound ones.
  state.parameters = testing::pool_parameters(agents);  // conditions left uninitialised

  auto failed = agents.next(sim::ClockReading(kTime, 5), state, ObserverOutputs{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), lang::kUninitialized);
  // Alice's event was due and came before the failure, yet it is still scheduled at block 5,
  // because no batch was handed out to carry its request.
  EXPECT_EQ(testing::schedule(agents.agents[0].events), (Schedule{{"a", 5}}));
  // Even `broken`, which would repeat after 10 blocks, is not put back, so the same failure cannot
  // return on the next call.
  EXPECT_TRUE(agents.agents[1].events.empty());  // the failing agent's due events are spent
  EXPECT_EQ(testing::schedule(agents.agents[2].events), (Schedule{{"c", 5}}));

  // The block again: nothing of alice's is lost.
  auto batch = agents.next(sim::ClockReading(kTime, 5), state, ObserverOutputs{});
  ASSERT_TRUE(batch && *batch);
  // Bob has nothing left to fail on, so the second call at the same block gets through and reaches
  // carol too.
  EXPECT_EQ(sources((*batch)->requests), (std::vector<std::string>{"a", "c"}));
}

TEST(CoreObservables, RegistersItsAgentsAndObservesTheirWallets) {
  // Two agents with one name, to make the registration fail at the second.
  CoreObservables twice({agent("alice", {}), agent("alice", {})});
  lang::Parameters refused(sim::UtcTime{});
  auto registered = twice.register_parameters(refused);
  ASSERT_FALSE(registered);
  // Both places of the name, before the registry's own text.
  EXPECT_EQ(registered.error().alternate(),
            "agents[1].name: expected a name no other agent has: alice is the name of agents[0] too: Agent already "
            "exists alice");

  CoreObservables agents({agent("alice", {}), agent("bob", {})});
  lang::Parameters parameters(sim::UtcTime{}, lang::CustomFunctions{}, fields::registry_with_reserved_scopes());
  ASSERT_TRUE(agents.register_parameters(parameters));
  const std::string_view tokens[] = {"USDC"};
  // Agents and tokens are both entered before `seal()`, which consumes the parameters; the fields
  // parsed later name an agent and a token.
  ASSERT_TRUE(parameters.install_tokens(tokens));
  auto description = agents.describe(parameters);
  ASSERT_TRUE(description) << description.error().alternate();
  std::vector<std::string> scopes;
  for (const auto& id : description->protocol_ids) scopes.emplace_back(id.as_str());
  // The scopes are shared by the agents and do not contain their names, which come first in a
  // field, as in `alice.all.wallet_holdings`.
  EXPECT_EQ(scopes, (std::vector<std::string>{"all", "common", "variables"}));

  SharedState state = testing::empty_shared_state();
  state.parameters = std::move(parameters).seal();
  // The amount is in the token's smallest units. With the 6 decimals set in the metadata below,
  // 250000000 / 10^6 gives the holding of 250 expected at the end.
  const core::EthAddr alice = testing::add_wallet(state, "alice", {{"USDC", 250'000'000}});
  state.address_book.wallets.find(alice)->tokens_metadata.insert_or_assign(
      testing::symbol("USDC"), wallet::TokenMetadata{core::ArcStr("USD Coin"), testing::symbol("USDC"), 6});
  auto holdings = state.parameters.parse_field(R"(alice.all.wallet_holdings:{token="USDC"})");
  auto bobs = state.parameters.parse_field(R"(bob.all.wallet_holdings:{token="USDC"})");
  ASSERT_TRUE(holdings && bobs);
  fields::FieldSet asked;
  asked.insert(*holdings);
  asked.insert(*bobs);
  auto observed = agents.observe(sim::ObservationSelection::only(asked), sim::ClockReading(kTime, 1), state.as_ref());
  ASSERT_TRUE(observed) << observed.error().alternate();
  ASSERT_NE(observed->find(*holdings), nullptr);
  EXPECT_EQ(*observed->find(*holdings), decimal::Decimal(250));
  // A missing wallet leaves the field out of the result; it is neither reported as 0 nor allowed
  // to fail the observation of alice.
  EXPECT_EQ(observed->find(*bobs), nullptr);  // bob has no wallet
}

}  // namespace
}  // namespace kvq::engine
