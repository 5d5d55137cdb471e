// Building a simulator from a prepared build: protocol ids taken twice, the order of
// generators and of the sources of a scope, aggregation targets expanded per agent
// and paired with their outputs, and the descriptions that are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvq/engine/builder/simulator_build.hpp"
#include "kvq/fields/observable_description.hpp"

#include "engine/agent_fixture.hpp"
#include "engine/stub_generator.hpp"
#include "engine/stub_protocol.hpp"

namespace kvq::engine {
namespace {

// Describes itself from texts, read against the parameters' registry.
class DescribedProtocol final : public testing::StubProtocol, public sim::Observable {
 public:
  // The texts are stored unparsed, since reading the fields needs the registry that only arrives
  // with describe(). Targets and outputs may be left empty, which describes a protocol that owns
  // scopes but aggregates nothing.
  DescribedProtocol(const char* id, std::vector<std::string> scopes, std::vector<std::string> targets = {},
                    std::vector<std::string> outputs = {})
      : StubProtocol(id), scopes_(std::move(scopes)), targets_(std::move(targets)), outputs_(std::move(outputs)) {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<DescribedProtocol>(*this); }
  // Both overloads return this object, which is what lets a build find the description;
  // PlainProtocol leaves them alone and so contributes no scope.
  const sim::Observable* as_observable() const override { return this; }
  sim::Observable* as_observable() override { return this; }
  std::string_view type_tag() const override { return "DescribedProtocol"; }

  sim::Result<void> register_parameters(lang::Parameters&) override { return {}; }
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters& parameters) const override {
    fields::ObservableDescription out;
    // The parse result is dereferenced unchecked, so a scope passed by a test must be a valid
    // identifier or address.
    for (const std::string& scope : scopes_) out.protocol_ids.push_back(*core::IdentifierOrAddr::from_str(scope));
    auto targets = fields::read_aggregation_fields(targets_, parameters.registry());
    auto outputs = fields::read_aggregation_field_mappings(outputs_, parameters.registry());
    // Malformed field texts come back as an error result instead of being dereferenced. If both
    // lists are malformed, the error of the targets is the one returned.
    if (!targets) return std::unexpected(sim::ErrorReport::msg(targets.error().to_string()));
    if (!outputs) return std::unexpected(sim::ErrorReport::msg(outputs.error().to_string()));
    out.aggregation_targets = std::move(*targets);
    out.aggregation_outputs = std::move(*outputs);
    return out;
  }
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection&, const sim::ClockReading&,
                                              const sim::SharedStateRef&) override {
    // Empty values are enough, because these tests stop at the built simulator and assert nothing
    // about observed data.
    return fields::ObservedValues{};
  }

 private:
  std::vector<std::string> scopes_;
  std::vector<std::string> targets_;
  std::vector<std::string> outputs_;
};

// A protocol that is not an observable.
class PlainProtocol final : public testing::StubProtocol {
 public:
  using StubProtocol::StubProtocol;
  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<PlainProtocol>(*this); }
  std::string_view type_tag() const override { return "PlainProtocol"; }
};

// The smallest build the tests start from: blocks 100 to 200, no agents and no steps. Each test
// adds its own agents and steps before handing it to from_builder, and the numbers 100 and 10 are
// checked again on the built simulator.
PreparedBuild prepared() {
  return PreparedBuild{
      .time = {100, 200, sim::SimulationBlockProvider{}},
      .agents = std::nullopt,
      .shared_state =
          BuilderSharedState{
              .runtime = *market_data::simulator_runtime(),
              .spot_oracle_builder =
                  spot::SpotOracleBuilder{{}, {}, *core::TokenSymbol::create("USDC"), spot::ExecutionMode::Simulation}},
      .observe_all_interval = 10,
      .collect_all_observables = false};
}

// A queued step building `protocols` and the stub generators named `generators`.
BuildStep step_building(std::function<std::vector<sim::ProtocolPtr>()> protocols,
                        std::vector<const char*> generators = {}) {
  // The step owns its captures, so it can outlive this call. It holds a factory rather than
  // finished protocols: the objects are created when the step runs, and running it again would
  // create new ones.
  return [protocols = std::move(protocols), generators = std::move(generators)](
             const sim::SimulationTime&, BuilderSharedState&) -> sim::Result<BuildStepOutput> {
    BuildStepOutput out;
    out.protocols = protocols();
    for (const char* id : generators) out.generators.push_back(std::make_unique<testing::StubGenerator>(id));
    return out;
  };
}

// The ids are kept as raw pointers, so the texts must outlive the step; the string literals used
// here do.
BuildStep plain_protocols(std::vector<const char*> ids) {
  return step_building([ids = std::move(ids)] {
    std::vector<sim::ProtocolPtr> out;
    for (const char* id : ids) out.push_back(std::make_unique<PlainProtocol>(id));
    return out;
  });
}

// A step building one described protocol with these scopes, targets and outputs.
BuildStep described(const char* id, std::vector<std::string> scopes, std::vector<std::string> targets = {},
                    std::vector<std::string> outputs = {}) {
  // Captures by copy, because the step runs after this function has returned and its parameters
  // are gone. The id is copied as a pointer only, so it too must point to a lasting text.
  return step_building([=] {
    std::vector<sim::ProtocolPtr> out;
    out.push_back(std::make_unique<DescribedProtocol>(id, scopes, targets, outputs));
    return out;
  });
}

// The order matters: wildcard fields are expanded over these agents and paired by position, and
// the refusal of an output without a target names alice, the first one.
CoreObservables alice_and_bob() {
  std::vector<Agent> agents;
  agents.push_back(testing::agent("alice", {}));
  agents.push_back(testing::agent("bob", {}));
  return CoreObservables(std::move(agents));
}

// Success gives the text "built", so a build that should have been refused fails the comparison
// with a readable message instead of reading an error that is not there.
std::string error_of(sim::Result<Simulator> built) { return built ? "built" : built.error().to_string(); }

TEST(SimulatorBuild, AProtocolIdTakenTwiceIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::vector<const char*>> steps;
  };
  const std::vector<Case> cases = {
      {"within one step", {{"p", "p"}}},
      {"across steps", {{"p"}, {"q", "p"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedBuild p = prepared();
    // Each inner list becomes one step: {{"p"}, {"q", "p"}} queues two steps, and the clash
    // appears only when the second adds its p to what the first built.
    for (const auto& ids : c.steps) p.steps.push_back(plain_protocols(ids));
    EXPECT_EQ(error_of(from_builder(std::move(p))), "Protocol p already exists");
  }
}

TEST(SimulatorBuild, GathersGeneratorsAndSourcesInOrder) {
  PreparedBuild p = prepared();
  p.agents = alice_and_bob();
  // The scope "all" is also claimed by the core observables, which gives the shared scope checked
  // below, while "pool" belongs to this protocol alone.
  p.steps.push_back(described("pool", {"pool", "all"}));
  p.steps.push_back(step_building(
      [] {
        std::vector<sim::ProtocolPtr> out;
        out.push_back(std::make_unique<PlainProtocol>("plain"));
        return out;
      },
      {"first", "second"}));
  auto built = from_builder(std::move(p));
  // Must stop the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(built) << built.error().alternate();

  std::vector<std::string> ids;
  for (const auto& g : built->generators) ids.emplace_back(g->id().as_str());
  // The generator made from the agents comes first, ahead of those the steps add, which keep the
  // order they were given in.
  EXPECT_EQ(ids, (std::vector<std::string>{"__core__", "first", "second"}));
  // The plain protocol is counted here although it describes nothing: being observable matters for
  // the mapping, not for joining the shared state.
  EXPECT_EQ(built->shared_state.protocols.size(), 2u);
  EXPECT_EQ(built->shared_state.protocol_states.size(), 2u);
  EXPECT_EQ(built->current_block, 100u);
  EXPECT_EQ(built->observe_all_interval, 10u);
  EXPECT_TRUE(built->mem_pool.tx.empty());

  const auto scope = [](const char* text) { return *core::IdentifierOrAddr::from_str(text); };
  const ObservableSource pool{ObservableSource::Protocol{scope("pool")}};
  // A generator source is a position in the generators list, so 0 means "__core__" and would point
  // elsewhere if that order changed.
  const ObservableSource core{ObservableSource::Generator{0}};
  // A scope owned by a protocol and a generator lists both, protocols first.
  EXPECT_EQ(*built->observable_mapping.find(scope("all")), (std::vector{pool, core}));
  EXPECT_EQ(*built->observable_mapping.find(scope("pool")), std::vector{pool});
  EXPECT_EQ(*built->observable_mapping.find(scope("common")), std::vector{core});
  // A protocol that is not observable gets no entry under its own id, so the lookup returns null.
  EXPECT_EQ(built->observable_mapping.find(scope("plain")), nullptr);
}

TEST(SimulatorBuild, AggregationTargetsAreExpandedPerAgentAndPaired) {
  PreparedBuild p = prepared();
  p.agents = alice_and_bob();
  // A pool adding both agents' pool fees into each agent's total fees.
  p.steps.push_back(described("fees", {"fees"}, {}, {"*.all.net_position -> *.all.total_fees"}));
  auto built = from_builder(std::move(p));
  ASSERT_TRUE(built) << built.error().alternate();
  const lang::SealedParameters& parameters = built->shared_state.parameters;
  // Parses against the built simulator's own parameters, so agent names resolve as they do in the
  // aggregation keys. The result is dereferenced unchecked, so the text must name a known field.
  const auto field = [&](const char* text) { return *parameters.parse_field(text); };

  // Two agents times two figures, total_holding and total_fees. The protocol lists no targets
  // itself, so the total_fees it outputs into has to be a target already.
  ASSERT_EQ(built->aggregations.size(), 4u);
  // The key is the target and the value lists the fields added into it, the reverse of the "output
  // -> target" order in the texts.
  EXPECT_EQ(*built->aggregations.find(field("alice.all.total_holding")), std::vector{field("alice.all.net_position")});
  EXPECT_EQ(*built->aggregations.find(field("bob.all.total_holding")), std::vector{field("bob.all.net_position")});
  // Paired by position: each agent's own net position.
  EXPECT_EQ(*built->aggregations.find(field("bob.all.total_fees")), std::vector{field("bob.all.net_position")});
}

TEST(SimulatorBuild, RefusesTargetsItDoesNotOwnAndOutputsWithoutATarget) {
  struct Case {
    const char* name;
    std::vector<std::string> scopes, targets, outputs;
    std::string error;
  };
  // The two refusals happen at different stages. The first error still shows all_agents: true, so
  // ownership is checked on the wildcard as described: "all" is not among the scopes {"pool"}. The
  // second names alice, so the missing target is noticed after expansion per agent; there
  // net_position stands on the right of the arrow, where a target is required.
  const std::vector<Case> cases = {
      {"a target of another scope",
       {"pool"},
       {"*.all.total_holding"},
       {},
       "ObservableDescription { protocol_ids: [Identifier(\"pool\")], aggregation_targets: [AggregationField { "
       "protocol: Identifier(\"all\"), field: TotalHolding, all_agents: true }], aggregation_outputs: [] } is invalid, "
       "aggregation targets must be owned by the observable"},
      {"an output into nothing",
       {"pool"},
       {},
       {"*.all.total_fees -> *.all.net_position"},
       "expected AgentProtocolField { field: NetPosition, protocol: Identifier(\"all\"), agent: \"alice\" } to exist "
       "as aggregation target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedBuild p = prepared();
    p.agents = alice_and_bob();
    p.steps.push_back(described("pool", c.scopes, c.targets, c.outputs));
    EXPECT_EQ(error_of(from_builder(std::move(p))), c.error);
  }
}

}  // namespace
}  // namespace kvq::engine
