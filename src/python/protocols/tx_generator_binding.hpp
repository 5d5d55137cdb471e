#pragma once
// TxGeneratorBinding: a user's Python object acting as a transaction generator. The
// engine asks it for requests before each block (`next`); when the object has
// `register`, `describe` and `observe` it is also observed, and when it has
// `initialize` and `consume` it tells the engine which metrics it needs. Both flags
// are fixed when the binding is made (or as stored, when it is read back).
//
// Its tag "TxGeneratorBinding" is registered while the module loads. Reading a saved
// binding restores the object with dill, which runs whatever the bytes ask for:
// such a document must come from a trusted source.
#include <expected>
#include <memory>
#include <string_view>

#include "bind/binding_error.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/observable_consumer.hpp"
#include "kvq/sim/tx_generator.hpp"
#include "protocols/any_py_class.hpp"

namespace kvq::python {

class TxGeneratorBinding final : public sim::TxGenerator, public sim::Observable, public sim::ObservableConsumer {
 public:
  static constexpr std::string_view kTag = "TxGeneratorBinding";

  // Tests `next` and `id`, reads `id()` once (a text that is no identifier:
  // SimulatorBuild) and the two flags. Needs the interpreter lock.
  static std::expected<std::unique_ptr<TxGeneratorBinding>, py::BindingLayerError> from_py(PyObject* object);

  TxGeneratorBinding(AnyPyClass inner, core::Identifier id, bool is_observable, bool is_observable_consumer)
      : inner_(std::move(inner)),
        id_(std::move(id)),
        is_observable_(is_observable),
        is_observable_consumer_(is_observable_consumer) {}

  PyObject* inner() const noexcept { return inner_.get(); }

  std::unique_ptr<sim::TxGenerator> clone() const override;
  const sim::Observable* as_observable() const override { return is_observable_ ? this : nullptr; }
  sim::Observable* as_observable() override { return is_observable_ ? this : nullptr; }
  const sim::ObservableConsumer* as_observable_consumer() const override {
    return is_observable_consumer_ ? this : nullptr;
  }
  sim::ObservableConsumer* as_observable_consumer() override { return is_observable_consumer_ ? this : nullptr; }
  std::string debug_text() const override;

  const core::Identifier& id() const override;
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, engine::SharedState& state,
                                                       const engine::ObserverOutputs& outputs) override;

  std::string_view type_tag() const override { return kTag; }
  // {"inner": dill bytes, "id", "is_observable", "is_observable_consumer"}.
  serial::Value write_body(const serial::WriteContext& w) const override;

  sim::Result<void> register_parameters(lang::Parameters& parameters) override;
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters& parameters) const override;
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection& selection,
                                              const sim::ClockReading& clock,
                                              const sim::SharedStateRef& state) override;

  sim::Result<void> initialize(const lang::SealedParameters& parameters) override;
  sim::Result<sim::NextBlock> required_observables(const lang::SealedParameters& parameters,
                                                   const sim::ClockReading& clock, fields::FieldSet& required) override;

 private:
  AnyPyClass inner_;
  core::Identifier id_;
  bool is_observable_;
  bool is_observable_consumer_;
};

}  // namespace kvq::python
