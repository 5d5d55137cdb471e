#pragma once
// The generator that holds every agent of a simulator (id "__core__"). Each block it
// asks its agents, in list order, for the fields their due events read and for their
// requests; as an observable it registers the agents' names with the field registry
// and answers the agents' wallet fields and the common market spots.
//
// Requests come out agent by agent, each agent's in its own order. When an agent's
// condition fails to evaluate, that agent's due events are consumed, but the agents
// before it keep theirs: the block is processed again after the error, and their
// requests are made again then rather than lost. When the block's fill fails
// elsewhere, every agent takes back the events it consumed for it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/engine/agents/agent.hpp"
#include "kvq/fields/core_observation.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/observable_consumer.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::engine {

class CoreObservables final : public sim::TxGenerator, public sim::Observable, public sim::ObservableConsumer {
 public:
  static constexpr std::string_view kTag = "CoreObservables";
  static constexpr std::string_view kId = "__core__";

  CoreObservables() = default;
  explicit CoreObservables(std::vector<Agent> all) : agents(std::move(all)) {}

  std::vector<Agent> agents;  // in configuration order

  // TxGenerator
  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<CoreObservables>(*this); }
  const sim::Observable* as_observable() const override { return this; }
  sim::Observable* as_observable() override { return this; }
  const sim::ObservableConsumer* as_observable_consumer() const override { return this; }
  sim::ObservableConsumer* as_observable_consumer() override { return this; }
  std::string debug_text() const override;
  const core::Identifier& id() const override;
  bool may_send_any_request() const override { return false; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState& state,
                                                       const ObserverOutputs& outputs) override;
  void take_back(std::uint64_t block, std::vector<sim::TxRequest> handed_out) override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;

  // Observable: the agents' names join the registry in list order (the first refused
  // name ends it); the scopes "all", "common" and "variables" with the agents' totals.
  sim::Result<void> register_parameters(lang::Parameters& parameters) override;
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters& parameters) const override;
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection& selection,
                                              const sim::ClockReading& clock,
                                              const sim::SharedStateRef& state) override;

  // ObservableConsumer: each agent's in list order; the first error ends it.
  sim::Result<void> initialize(const lang::SealedParameters& parameters) override;
  sim::Result<sim::NextBlock> required_observables(const lang::SealedParameters& parameters,
                                                   const sim::ClockReading& clock, fields::FieldSet& required) override;
  sim::Result<void> add_series_windows(const lang::SealedParameters& parameters,
                                       lang::SeriesWindows& windows) const override;
  bool lists_requirements() const override { return true; }
  sim::NextBlock list_requirements(const sim::ClockReading& clock, sim::RequirementsInputs& inputs) const override;

 private:
  // Not part of the saved form: the fields its observations hand back, made once.
  fields::CoreFieldMemo kept_fields_;
};

}  // namespace kvq::engine
