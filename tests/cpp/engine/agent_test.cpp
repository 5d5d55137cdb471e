// An agent's schedule: events settled against the start block, due events taken from
// the tail in schedule order, repeating ones put back a period later, and the
// conditions that decide which actions fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/agent_fixture.hpp"
#include "engine/shared_state_fixture.hpp"
#include "kvq/engine/agents/agent.hpp"
#include "kvq/fields/observed_values.hpp"

namespace kvq::engine {
namespace {

using testing::agent;
using testing::event;
using testing::schedule;
using testing::sources;
using Schedule = std::vector<std::pair<std::string, std::uint64_t>>;

// Drives Agent and CoreObservables at chosen blocks and checks the requests sent, the next block
// reported and the list of pending events. That list runs from the latest block down to the
// earliest, with names ascending inside one block, so the due events form its tail and fire in
// list order from that tail's front. prepare_schedule must settle and sort the events before next
// is called, which the agent helper does with start block 0. Conditions also need initialize
// first, and next changes the events in place, so the order of calls within a test matters.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// An early repeating event moves to the first block at or after the start that lies a whole number
// of periods from its own.
TEST(AgentSchedule, StartSettlesEarlyEventsInClosedForm) {
  struct Case {
    const char* what;
    std::vector<AgentEvent> events;
    std::uint64_t start;
    Schedule expected;
  };
  std::vector<Case> cases;
  cases.push_back({"a one-off event before the start is dropped, one at the start stays",
                   [] {
                     std::vector<AgentEvent> v;
                     v.push_back(event("early", 99));
                     v.push_back(event("on_time", 100));
                     return v;
                   }(),
                   100,
                   {{"on_time", 100}}});
  // From 100 with start 125, a period of 10 needs three steps and gives 130, and a period of 30
  // needs one and also gives 130. That tie is ordered by name, and the event already at 125 stays
  // there and goes last as the earliest.
  cases.push_back({"a repeating event moves on by whole periods",
                   [] {
                     std::vector<AgentEvent> v;
                     v.push_back(event("every10", 100, 10));
                     v.push_back(event("every30", 100, 30));
                     v.push_back(event("at_start", 125, 10));
                     return v;
                   }(),
                   125,
                   {{"every10", 130}, {"every30", 130}, {"at_start", 125}}});
  // The (name, block) pairs cannot tell the two events called a apart, so their order is checked
  // separately through repeat, on the twins below.
  cases.push_back({"equal blocks by name, a prefix first; stable for equal names",
                   [] {
                     std::vector<AgentEvent> v;
                     v.push_back(event("b", 7));
                     v.push_back(event("ab", 7, 1));
                     v.push_back(event("a", 7));
                     v.push_back(event("a", 7, 5));
                     v.push_back(event("z", 9));
                     return v;
                   }(),
                   0,
                   {{"z", 9}, {"a", 7}, {"a", 7}, {"ab", 7}, {"b", 7}}});
  // Reaching kMax / 2 with a period of 1 takes about 2^63 periods, so adding them one at a time
  // would not finish.
  cases.push_back({"a far start is reached at once, and a sum past the last block saturates",
                   [] {
                     std::vector<AgentEvent> v;
                     v.push_back(event("step", 0, 1));
                     v.push_back(event("huge", 1, kMax - 1));
                     return v;
                   }(),
                   kMax / 2,
                   {{"huge", kMax}, {"step", kMax / 2}}});
  cases.push_back({"a period of 0 never reaches the start and is dropped",
                   [] {
                     std::vector<AgentEvent> v;
                     v.push_back(event("stuck", 5, 0));
                     return v;
                   }(),
                   6,
                   {}});
  for (auto& c : cases) {
    prepare_schedule(c.events, c.start);
    EXPECT_EQ(schedule(c.events), c.expected) << c.what;
  }
  // Two events of equal block and name keep their order: the one-off first here.
  std::vector<AgentEvent> twins;
  twins.push_back(event("a", 7));
  twins.push_back(event("a", 7, 5));
  prepare_schedule(twins, 0);
  EXPECT_FALSE(twins[0].repeat);
  EXPECT_EQ(twins[1].repeat, 5U);
}

TEST(AgentSchedule, DueEventsFireInScheduleOrderAndRepeatingOnesComeBack) {
  std::vector<AgentEvent> events;
  events.push_back(event("once", 10));
  events.push_back(event("late", 12));
  events.push_back(event("b_every5", 10, 5));
  events.push_back(event("a_every5", 10, 5));
  events.push_back(event("future", 40));
  Agent alice = agent("alice", std::move(events));
  SharedState state = testing::empty_shared_state();
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const ObserverOutputs nothing;

  EXPECT_EQ(alice.next_block_after(0), 10U);
  // Block 12 skipped to: the later event first, then those of block 10 by name.
  auto batch = alice.next(sim::ClockReading(time, 12), state, nothing);
  ASSERT_TRUE(batch && *batch);
  EXPECT_EQ(sources((*batch)->requests), (std::vector<std::string>{"late", "a_every5", "b_every5", "once"}));
  // Repeating events move on from their own block and not from the current one: 10 + 5 is 15,
  // where 12 + 5 would be 17.
  EXPECT_EQ((*batch)->next_block, 15U);
  EXPECT_EQ(schedule(alice.events), (Schedule{{"future", 40}, {"a_every5", 15}, {"b_every5", 15}}));

  // Nothing due: no requests, the earliest pending block.
  batch = alice.next(sim::ClockReading(time, 13), state, nothing);
  ASSERT_TRUE(batch && *batch);
  EXPECT_TRUE((*batch)->requests.empty());
  EXPECT_EQ((*batch)->next_block, 15U);
}

TEST(AgentSchedule, RepeatsOfZeroAndPastTheLastBlock) {
  std::vector<AgentEvent> events;
  events.push_back(event("same", 3, 0));
  events.push_back(event("edge", kMax - 2, 10));
  Agent alice = agent("alice", std::move(events));
  SharedState state = testing::empty_shared_state();
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const ObserverOutputs nothing;

  for (int call = 0; call < 2; ++call) {
    auto batch = alice.next(sim::ClockReading(time, 3), state, nothing);
    ASSERT_TRUE(batch && *batch);
    EXPECT_EQ(sources((*batch)->requests), std::vector<std::string>{"same"}) << call;
    // With a period of 0, same goes back to block 3 and fires again on the second call. The block
    // reported still lies after the current one; reporting 3 would keep a caller that jumps to it
    // in place.
    EXPECT_EQ((*batch)->next_block, kMax - 2);
  }
  auto batch = alice.next(sim::ClockReading(time, kMax - 2), state, nothing);
  ASSERT_TRUE(batch && *batch);
  EXPECT_EQ(sources((*batch)->requests), (std::vector<std::string>{"edge", "same"}));
  // Unsigned kMax - 2 + 10 would wrap round to 7 and put edge far in the past, so the sum stops at
  // kMax.
  EXPECT_EQ(schedule(alice.events), (Schedule{{"edge", kMax}, {"same", 3}}));
}

// A single repeating event due either keeps its place, when it is still the next
// one due a period later, or moves in front of the events it now stands before;
// taking the block back restores the schedule either way.
TEST(AgentSchedule, ASingleDueRepeatingEventTakesItsPlaceAndComesBack) {
  struct Case {
    const char* what;
    std::uint64_t other_at;
    const char* other_name;
    Schedule expected;
  };
  // The event a moves from 10 to 15 in each case. Against x at 20 it stays at the tail; against x
  // at 12 it has to go in front. At a tie on 15 the names decide: a sorts before x and moves,
  // while 0 sorts before a and leaves it in place.
  const Case cases[] = {
      {"still the next one due", 20, "x", {{"x", 20}, {"a", 15}}},
      {"now after a later event", 12, "x", {{"a", 15}, {"x", 12}}},
      {"tied with a later name", 15, "x", {{"a", 15}, {"x", 15}}},
      {"tied with an earlier name", 15, "0", {{"0", 15}, {"a", 15}}},
  };
  SharedState state = testing::empty_shared_state();
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const ObserverOutputs nothing;
  for (const Case& c : cases) {
    std::vector<AgentEvent> events;
    events.push_back(event(c.other_name, c.other_at));
    events.push_back(event("a", 10, 5));
    Agent alice = agent("alice", std::move(events));
    const Schedule before = schedule(alice.events);
    auto batch = alice.next(sim::ClockReading(time, 10), state, nothing);
    ASSERT_TRUE(batch && *batch) << c.what;
    EXPECT_EQ(sources((*batch)->requests), std::vector<std::string>{"a"}) << c.what;
    EXPECT_EQ(schedule(alice.events), c.expected) << c.what;
    EXPECT_EQ((*batch)->next_block, std::min<std::uint64_t>(c.other_at, 15)) << c.what;
    // Undoes the step at block 10: a returns from 15 to 10 and so to the tail, whether or not it
    // had moved.
    alice.take_back(10, {});
    EXPECT_EQ(schedule(alice.events), before) << c.what;
  }
}

TEST(AgentConditions, InitialisedOnceTheyDecideWhichActionsFire) {
  std::vector<AgentEvent> events;
  events.push_back(event("cheap", 5, 10, "pool.dex_spot < 1000"));
  events.push_back(event("dear", 5, std::nullopt, "pool.dex_spot > 1000 and pool.dex_spot > 10"));
  events.push_back(event("always", 5));
  CoreObservables agents({agent("alice", std::move(events))});
  const lang::SealedParameters parameters = testing::pool_parameters(agents);
  SharedState state = testing::empty_shared_state();
  state.parameters = parameters;
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};

  // Not yet initialised: evaluating fails and the agent's due events are consumed.
  Agent unready = agents.agents[0];
  // Runs on a copy, since the failed call empties its event list and the later steps need the
  // original whole. Even cheap, which repeats every 10 blocks, is not put back after the error.
  auto failed = unready.next(sim::ClockReading(time, 5), state, testing::spot_observed(parameters, 2000, 4));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), lang::kUninitialized);
  EXPECT_TRUE(unready.events.empty());

  ASSERT_TRUE(agents.initialize(parameters));
  const Agent& alice = agents.agents[0];
  auto spot = parameters.parse_field("pool.dex_spot");
  ASSERT_TRUE(spot);
  // The condition of dear reads the spot twice but its event lists the field once.
  for (const AgentEvent& e : alice.events)
    EXPECT_EQ(e.expected_data, e.name.as_str() == "always" ? std::vector<fields::SimulationField>{}
                                                           : std::vector<fields::SimulationField>{*spot})
        << e.name.as_str();
  auto again = agents.initialize(parameters);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), lang::kAlreadyInitialized);

  fields::FieldSet required;
  // Nothing is due at block 4, so the answer is the next block to wait for and the set stays
  // empty. At block 5 there is no block to wait for, and the fields of the due conditions are
  // added: cheap and dear share one, hence a size of 1.
  ASSERT_EQ(agents.required_observables(parameters, sim::ClockReading(time, 4), required), 5U);
  EXPECT_TRUE(required.empty());
  ASSERT_EQ(agents.required_observables(parameters, sim::ClockReading(time, 5), required), std::nullopt);
  EXPECT_EQ(required.size(), 1U);

  // Observed at block 4, read before block 5: the spot is dear.
  auto batch = agents.next(sim::ClockReading(time, 5), state, testing::spot_observed(parameters, 2000, 4));
  ASSERT_TRUE(batch && *batch) << batch.error().alternate();
  // A spot of 2000 fails the condition of cheap and passes both halves of the one on dear. The
  // order is by name, since all three events were due at block 5.
  EXPECT_EQ(sources((*batch)->requests), (std::vector<std::string>{"always", "dear"}));
  // The false condition still reschedules its repeating event.
  EXPECT_EQ(schedule(alice.events), (Schedule{{"cheap", 15}}));
  EXPECT_EQ((*batch)->next_block, 15U);
}

}  // namespace
}  // namespace kvq::engine
