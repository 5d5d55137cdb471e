// The agents inside a saved simulator: every key written in its fixed order, what is
// written reads back to the same bytes, through the generators' registry as the same
// type, and the reader's refusals in the order the fields are checked.
#include <gtest/gtest.h>

#include <string>

#include "engine/agent_fixture.hpp"
#include "engine/shared_state_fixture.hpp"
#include "kvq/engine/agents/agent_codec.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::engine {
namespace {

// Feeds hand-written JSON to serial::from_json and compares what serial::to_json gives back with
// the same text. agents_json builds the common one-agent document, which the tests use bare,
// wrapped in a generator's tag or cut down to its single agent. One test initialises agents,
// restores a copy from their saved form and steps both on the same inputs, so state lost in saving
// would show as a difference. The refusal helper turns a failed read into its message for a table
// of broken inputs.
constexpr std::string_view kRequest =
    R"({"protocol":"pool","source":"alice.e.buy","sender":"0xb1b100b143eb343a52d0d74c24762b261479c5cd",)"
    R"("order":0.0,"payload":{"GenericPayload":{"name":"swap","args":{}}}})";

// Both arguments are spliced in as raw JSON, so a condition brings its own braces and quotes. The
// text must match the writer's form exactly, with no spaces, because the tests compare it whole.
std::string agents_json(std::string_view condition, std::string_view repeat) {
  return std::string(R"({"agents":[{"name":"alice","wallet":"0xb1b100b143eb343a52d0d74c24762b261479c5cd",)") +
         R"("tokens":["WETH","USDC"],"events":[{"name":"e","execute_at":7,"repeat":)" + std::string(repeat) +
         R"(,"actions":[{"name":"buy","condition":)" + std::string(condition) + R"(,"request":)" +
         std::string(kRequest) + R"(}],"expected_data":[]}]}]})";
}

TEST(AgentCodec, WritesEveryKeyInOrderAndReadsBackTheSameBytes) {
  for (const auto& [condition, repeat] :
       {std::pair{"null", "null"}, std::pair{R"({"Uninit":"pool.dex_spot > 1"})", "10"}}) {
    const std::string text = agents_json(condition, repeat);
    auto read = serial::from_json<CoreObservables>(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(serial::to_json(*read), text);
  }
  // Missing optional keys and unknown ones: read as none, written back as null.
  auto sparse =
      serial::from_json<AgentEvent>(R"({"comment":1,"name":"e","execute_at":7,"actions":[{"name":"buy","request":)" +
                                    std::string(kRequest) + R"(}],"expected_data":[]})");
  ASSERT_TRUE(sparse) << sparse.error().text();
  EXPECT_FALSE(sparse->repeat);
  EXPECT_FALSE(sparse->actions.at(0).condition);
  EXPECT_EQ(*serial::to_json(*sparse),
            R"({"name":"e","execute_at":7,"repeat":null,"actions":[{"name":"buy","condition":null,"request":)" +
                std::string(kRequest) + R"(}],"expected_data":[]})");
  auto empty = serial::from_json<CoreObservables>(R"({"agents":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->agents.empty());
}

TEST(AgentCodec, GeneratorsReadBackAsTheirOwnType) {
  const std::string text = agents_json("null", "null");
  // The single outer key picks the concrete generator type, and writing through the pointer must
  // put the same key back around the unchanged body.
  auto core = serial::from_json<sim::TxGeneratorPtr>(R"({"CoreObservables":)" + text + "}");
  ASSERT_TRUE(core) << core.error().text();
  EXPECT_EQ((*core)->type_tag(), CoreObservables::kTag);
  EXPECT_EQ(serial::to_json(*core), R"({"CoreObservables":)" + text + "}");

  // Cuts the lone agent out of the list: the prefix is 11 characters, and 2 more go for the
  // closing bracket and brace. This relies on agents_json writing exactly one agent.
  const std::string agent = text.substr(std::string_view(R"({"agents":[)").size(),
                                        text.size() - std::string_view(R"({"agents":[)").size() - 2);
  auto single = serial::from_json<sim::TxGeneratorPtr>(R"({"Agent":)" + agent + "}");
  ASSERT_TRUE(single) << single.error().text();
  EXPECT_EQ((*single)->id().as_str(), "alice");
  EXPECT_EQ(serial::to_json(*single), R"({"Agent":)" + agent + "}");
}

TEST(AgentCodec, InitialisedAgentsReadBackAndRunOnAlike) {
  std::vector<AgentEvent> events;
  events.push_back(testing::event("dear", 5, 3, "pool.dex_spot > 1000"));
  events.push_back(testing::event("cheap", 5, std::nullopt, "pool.dex_spot < 1000"));
  CoreObservables agents({testing::agent("alice", std::move(events))});
  const lang::SealedParameters parameters = testing::pool_parameters(agents);
  ASSERT_TRUE(agents.initialize(parameters));

  const std::string saved = *serial::to_json(agents);
  auto restored = serial::from_json<CoreObservables>(saved);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(serial::to_json(*restored), saved);
  // initialize has filled expected_data with the field each condition reads, so the derived list
  // must survive the save too.
  EXPECT_EQ(restored->agents[0].events[0].expected_data, agents.agents[0].events[0].expected_data);

  SharedState state = testing::empty_shared_state();
  state.parameters = parameters;
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const ObserverOutputs observed = testing::spot_observed(parameters, 2000, 4);
  // next changes the agents it runs on, so both copies take the same step. At a spot of 2000 dear
  // fires and cheap does not; dear then moves from block 5 to 8 and cheap, a one-off, is gone. The
  // last comparison requires both copies to agree on that.
  for (CoreObservables* run : {&agents, &*restored}) {
    auto batch = run->next(sim::ClockReading(time, 5), state, observed);
    ASSERT_TRUE(batch && *batch) << batch.error().alternate();
    EXPECT_EQ(testing::sources((*batch)->requests), std::vector<std::string>{"dear"});
  }
  EXPECT_EQ(serial::to_json(*restored), serial::to_json(agents));
}

// T cannot be deduced from the text, so callers name it. An accepted input yields the word read,
// which the loop below rejects, so a case that parses by mistake fails plainly.
template <class T>
std::string refusal(const std::string& text) {
  auto read = serial::from_json<T>(text);
  return read ? std::string("read") : read.error().text();
}

TEST(AgentCodec, RefusalsNameTheFirstBrokenRule) {
  const std::string wallet = R"("wallet":"0xb1b100b143eb343a52d0d74c24762b261479c5cd")";
  struct Case {
    std::string got;
    std::string_view starts_with;
  };
  // Several inputs break more than one rule, to pin which is reported. The agent without a wallet
  // lacks tokens too, yet wallet is named; the repeated name is refused before the missing
  // execute_at, and the string "7" before the absent actions. The array inputs give their fields
  // by position, so a short one is refused by its length.
  const Case cases[] = {
      {refusal<Agent>(R"({"name":"alice","events":[]})"), "missing field `wallet`"},
      {refusal<AgentAction>(R"({"condition":null})"), "missing field `name`"},
      {refusal<AgentEvent>(R"({"name":"e","repeat":null,"actions":[],"expected_data":[]})"),
       "missing field `execute_at`"},
      {refusal<AgentEvent>(R"({"name":"e","name":"f"})"), "duplicate field `name`"},
      {refusal<Agent>(R"(["alice","0xb1b100b143eb343a52d0d74c24762b261479c5cd",[]])"),
       "invalid length 3, expected struct Agent with 4 elements"},
      {refusal<AgentEvent>(R"(["e",7,null,[]])"), "invalid length 4, expected struct AgentEvent with 5 elements"},
      {refusal<AgentEvent>(R"({"name":"e","execute_at":"7"})"),
       "invalid type: string \"7\", expected tuple struct BlockNumber"},
      {refusal<Agent>(R"({"name":"2agent",)" + wallet + R"(,"tokens":[],"events":[]})"),
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/"},
      {refusal<Agent>(R"({"name":"alice",)" + wallet + R"(,"tokens":["WETH/USDC"],"events":[]})"),
       "[0]: does not match pattern /^[^/]+$/"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.got, "read");
    EXPECT_TRUE(c.got.starts_with(c.starts_with)) << c.got;
  }
}

}  // namespace
}  // namespace kvq::engine
