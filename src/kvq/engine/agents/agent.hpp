#pragma once
// The scripted participants of a simulation. An agent acts from the wallet the address
// book keeps under the address of its name; its events fall due at blocks, some of them
// again every so many blocks, and each event's actions hold requests built once, when
// the agent was built, each fired when its condition holds (or it has none).
//
// An agent's events are kept in schedule order: the latest `execute_at` first, equal
// blocks by name ascending (byte-wise). The event due next is the last one, and the
// events due at a block are always a tail of the list.
//
// All agents of a simulator live in one generator, `CoreObservables`
// (core_observables.hpp); an `Agent` is also a complete generator of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/engine/state/position_failures.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/sim/observable_consumer.hpp"
#include "kvq/sim/tx_generator.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {

struct AgentAction {
  core::Identifier name;
  std::optional<lang::Condition> condition;  // none: the action always fires
  sim::TxRequest request;                    // handed to the engine as it is
};

struct AgentEvent {
  core::ArcStr name;
  std::uint64_t execute_at = 0;
  std::optional<std::uint64_t> repeat;  // blocks between two occurrences; none: once
  std::vector<AgentAction> actions;
  // The fields the event's conditions read, each once; empty until they are initialised.
  std::vector<fields::SimulationField> expected_data;
};

// True when `a` stands before `b` in schedule order.
bool schedule_before(const AgentEvent& a, const AgentEvent& b) noexcept;

// `execute_at` + `repeat`, saturating at the largest block number.
std::uint64_t next_occurrence(std::uint64_t execute_at, std::uint64_t repeat) noexcept;

// The schedule at the start of a run: sorted, then every event due before `start`
// taken out; a one-off one is dropped, a repeating one moves on by whole periods to
// its first occurrence at or after `start` (saturating; computed, not stepped), and a
// repeating one with a period of 0, which never gets there, is dropped.
void prepare_schedule(std::vector<AgentEvent>& events, std::uint64_t start);

class Agent final : public sim::TxGenerator, public sim::ObservableConsumer {
 public:
  static constexpr std::string_view kTag = "Agent";

  // `events` are kept as given; building an agent puts them in schedule order.
  Agent(core::Identifier agent_name, core::EthAddr address, std::vector<core::TokenSymbol> wallet_tokens,
        std::vector<AgentEvent> schedule);

  core::Identifier name;
  core::EthAddr wallet;                   // every request is sent from it
  std::vector<core::TokenSymbol> tokens;  // the configured wallet's tokens, in order
  std::vector<AgentEvent> events;         // in schedule order

  // The smallest `execute_at` after `block`, or none.
  sim::NextBlock next_block_after(std::uint64_t block) const;
  // The events due at `block` (`execute_at` at or before it), in list order.
  std::span<const AgentEvent> due_events(std::uint64_t block) const;

  // Appends the requests of the due events' firing actions, in order, without
  // changing the agent; an evaluation error ends it (one of reading a labelled position
  // that does not exist says first why, when `failures` holds the failed request that
  // was to open it). `consume_due` then takes the due
  // events out, putting repeating ones back one period later unless `failed`; what
  // it took (unless `failed`) is kept until the next consumption, and `take_back`
  // for that block restores the events as they stood before it (its requests are
  // made again from them).
  sim::Result<void> fire_due(const sim::ClockReading& clock, const lang::SealedParameters& parameters,
                             const ObserverOutputs& outputs, const PositionFailures& failures,
                             std::vector<sim::TxRequest>& requests) const;
  void consume_due(std::uint64_t block, bool failed);
  void take_back(std::uint64_t block, std::vector<sim::TxRequest> handed_out) override;

  // TxGenerator
  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<Agent>(*this); }
  const sim::ObservableConsumer* as_observable_consumer() const override { return this; }
  sim::ObservableConsumer* as_observable_consumer() override { return this; }
  std::string debug_text() const override;
  const core::Identifier& id() const override { return name; }
  bool may_send_any_request() const override { return false; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState& state,
                                                       const ObserverOutputs& outputs) override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;

  // ObservableConsumer: conditions initialised event by event (the first error ends
  // it); then, per block, the fields the due events read and the next block.
  sim::Result<void> initialize(const lang::SealedParameters& parameters) override;
  sim::Result<sim::NextBlock> required_observables(const lang::SealedParameters& parameters,
                                                   const sim::ClockReading& clock, fields::FieldSet& required) override;
  // Every event's conditions, whenever they are due.
  sim::Result<void> add_series_windows(const lang::SealedParameters& parameters,
                                       lang::SeriesWindows& windows) const override;
  bool lists_requirements() const override { return true; }
  sim::NextBlock list_requirements(const sim::ClockReading& clock, sim::RequirementsInputs& inputs) const override;

 private:
  // What the last consumption took, so that a failed fill can give it back: its block
  // (none when there is nothing to give back) and, for each due event in its order,
  // the block it was due at and where it went: back into the schedule at a place, or
  // (a one-off) into `dropped`. Kept from block to block for its room; not part of
  // the saved form.
  struct HandedOut {
    static constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
    struct Taken {
      std::uint64_t was_at;
      std::size_t place;
    };
    std::optional<std::uint64_t> block;
    std::vector<Taken> taken;
    std::vector<AgentEvent> dropped;
    std::vector<std::size_t> placed;  // the places the schedule's merge reports
  };
  HandedOut handed_out_;
};

}  // namespace kvq::engine
