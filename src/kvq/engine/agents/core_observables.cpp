/*
 * Runs the agents of a simulator as one generator, passing calls on to them in list order and
 * merging the answers. For a block, next first lets the agents fire into one shared batch and
 * consumes the due events only in a second pass, so a failure part-way leaves the earlier agents'
 * events unconsumed. Wishes for a next block are merged with min_optional_block. Descriptions and
 * observations read the registry inside the parameters, so the agents' names have to be registered
 * there first.
 */
#include "kvq/engine/agents/core_observables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "kvq/engine/agents/agent_codec.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/fields/core_observation.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/shared_state_views.hpp"

namespace kvq::engine {

namespace {

// The address book's wallets by agent name.
class BookWallets final : public fields::AgentWallets {
 public:
  // Keeps a reference, so the book has to outlive this object; observe makes one on its stack for
  // a single call.
  explicit BookWallets(const sim::AddressBook& book) : book_(book) {}

  const wallet::Wallet* wallet_of(std::string_view agent, std::size_t hint) const override {
    return sim::agent_wallet(book_, agent, hint);
  }

 private:
  const sim::AddressBook& book_;
};

}  // namespace

std::string CoreObservables::debug_text() const {
  auto json = serial::write_json(write_body({}), serial::JsonStyle::Compact);
  // A failed write still gives a text: "CoreObservables {}".
  return "CoreObservables " + json.value_or(std::string("{}"));
}

const core::Identifier& CoreObservables::id() const {
  // Made on the first call and shared by all instances. The result of create is dereferenced
  // unchecked, so kId has to stay a text that Identifier accepts.
  static const core::Identifier id = *core::Identifier::create(kId);
  return id;
}

sim::Result<std::optional<sim::GeneratorBatch>> CoreObservables::next(const sim::ClockReading& clock,
                                                                      SharedState& state,
                                                                      const ObserverOutputs& outputs) {
  sim::GeneratorBatch batch;
  for (Agent& agent : agents) {
    // With agents A, B and C and a failure in B, A has fired but keeps its events, B consumes its
    // own with the flag set to true, and C is never asked. The batch is dropped with the error, so
    // A's requests go nowhere until the block is processed again.
    if (auto fired = agent.fire_due(clock, state.parameters, outputs, state.position_failures, batch.requests);
        !fired) {
      // The agents before this one have not consumed their events yet.
      agent.consume_due(clock.block(), true);
      return std::unexpected(std::move(fired.error()));
    }
  }
  for (Agent& agent : agents) {
    agent.consume_due(clock.block(), false);
    // Asked after consume_due, so that the answer rests on the events as they stand once this
    // block's are used up.
    batch.next_block = sim::min_optional_block(batch.next_block, agent.next_block_after(clock.block()));
  }
  return batch;
}

void CoreObservables::take_back(std::uint64_t block, std::vector<sim::TxRequest> /*handed_out*/) {
  // The handed-out requests are not passed on: each agent gets an empty list and goes by the block
  // alone.
  for (Agent& agent : agents) agent.take_back(block, {});
}

serial::Value CoreObservables::write_body(const serial::WriteContext& w) const {
  return serial::Codec<CoreObservables>::write(*this, w);
}

sim::Result<void> CoreObservables::register_parameters(lang::Parameters& parameters) {
  for (std::size_t i = 0; i < agents.size(); ++i) {
    // Names accepted before a refusal stay in the registry; nothing here removes them again.
    auto added = parameters.registry().add_agent(agents[i].name.as_str());
    if (added) continue;
    sim::ErrorReport report = sim::ErrorReport::msg(added.error().to_string());
    // The agents stand in the document's order: an earlier one of the same name is
    // the other place of the name.
    const auto earlier = std::ranges::find(agents.begin(), agents.begin() + static_cast<std::ptrdiff_t>(i),
                                           agents[i].name, &Agent::name);
    // No earlier agent has the name, so the refusal has another cause and the registry's text goes
    // out without a place.
    if (earlier == agents.begin() + static_cast<std::ptrdiff_t>(i)) return std::unexpected(std::move(report));
    // For agents named bob, eve, bob the refusal comes at i = 2, the search over the first two
    // finds index 0, and the text says that agents[2].name is the name of agents[0] too.
    return std::unexpected(std::move(report).context(
        fmt::format("agents[{}].name: expected a name no other agent has: {} is the name of agents[{}] too", i,
                    agents[i].name.as_str(), earlier - agents.begin())));
  }
  return {};
}

sim::Result<fields::ObservableDescription> CoreObservables::describe(const lang::Parameters& parameters) const {
  auto description = fields::core_observables_description(parameters.registry());
  if (!description) return std::unexpected(sim::ErrorReport::foreign(description.error()));
  return std::move(*description);
}

sim::Result<fields::ObservedValues> CoreObservables::observe(const sim::ObservationSelection& selection,
                                                             const sim::ClockReading& clock,
                                                             const sim::SharedStateRef& state) {
  const BookWallets wallets(state.address_book);
  // The memo goes in by pointer, so fields made for one observation are kept in this object for
  // the next.
  return fields::observe_core_fields(state.parameters.registry(), selection, clock, state.spot_oracle, wallets,
                                     &kept_fields_);
}

sim::Result<void> CoreObservables::initialize(const lang::SealedParameters& parameters) {
  // Agents before the failing one stay initialized.
  for (Agent& agent : agents)
    if (auto done = agent.initialize(parameters); !done) return done;
  return {};
}

sim::Result<sim::NextBlock> CoreObservables::required_observables(const lang::SealedParameters& parameters,
                                                                  const sim::ClockReading& clock,
                                                                  fields::FieldSet& required) {
  sim::NextBlock next;
  for (Agent& agent : agents) {
    // The agents share one set, so on an error it may already hold the fields of the agents
    // before.
    auto wish = agent.required_observables(parameters, clock, required);
    if (!wish) return wish;
    next = sim::min_optional_block(next, *wish);
  }
  return next;
}

sim::NextBlock CoreObservables::list_requirements(const sim::ClockReading& clock,
                                                  sim::RequirementsInputs& inputs) const {
  sim::NextBlock next;
  for (const Agent& agent : agents) next = sim::min_optional_block(next, agent.list_requirements(clock, inputs));
  return next;
}

sim::Result<void> CoreObservables::add_series_windows(const lang::SealedParameters& parameters,
                                                      lang::SeriesWindows& windows) const {
  for (const Agent& agent : agents)
    if (auto added = agent.add_series_windows(parameters, windows); !added) return added;
  return {};
}

}  // namespace kvq::engine
