#pragma once
// ProtocolBinding: a user's Python object acting as a protocol of the engine, beside
// the native pools. The engine asks it for its id, lets it turn an agent's action
// into a request (`build_tx_payload`), executes requests against it (`execute_tx`)
// and, when the object has `register`, `describe` and `observe`, observes it. The
// protocol keeps its own state in the Python object: its engine state is empty.
//
// Its tag "ProtocolBinding" is registered while the module loads. Reading a saved
// binding restores the object with dill, which runs whatever the bytes ask for:
// such a document must come from a trusted source.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bind/binding_error.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/protocol.hpp"
#include "protocols/any_py_class.hpp"

namespace kvq::python {

class ProtocolBinding final : public sim::Protocol, public sim::Observable {
 public:
  static constexpr std::string_view kTag = "ProtocolBinding";

  // Tests `build_tx_payload`, `execute_tx` and `id`, reads `id()` once (a text that is
  // neither identifier nor address: SimulatorBuild) and whether the object is
  // observable. Needs the interpreter lock.
  static std::expected<std::unique_ptr<ProtocolBinding>, py::BindingLayerError> from_py(PyObject* object);

  ProtocolBinding(AnyPyClass inner, core::IdentifierOrAddr id, bool is_observable)
      : inner_(std::move(inner)), id_(std::move(id)), is_observable_(is_observable) {}

  // The user's object itself (borrowed).
  PyObject* inner() const noexcept { return inner_.get(); }
  bool is_observable() const noexcept { return is_observable_; }

  std::unique_ptr<sim::Protocol> clone() const override;
  const sim::Observable* as_observable() const override { return is_observable_ ? this : nullptr; }
  sim::Observable* as_observable() override { return is_observable_ ? this : nullptr; }
  std::string debug_text() const override;

  const core::IdentifierOrAddr& id() const override { return id_; }
  revertible::ProtocolStatePtr initial_state() const override;
  sim::Result<std::optional<sim::TxRequest>> build_payload(const core::ArcStr& source, const core::EthAddr& sender,
                                                           const serial::Value& payload) const override;
  // Python receives only the objects its own `build_tx_payload` made.
  bool executes_generic_payloads() const override { return false; }
  // Python is handed a request object of its own, which its code may keep.
  sim::Result<void> execute(const sim::ClockReading& clock, sim::SharedStateCtx& state,
                            const sim::TxRequest& request) override;

  std::string_view type_tag() const override { return kTag; }
  // {"inner": dill bytes, "id": text, "is_observable": bool}.
  serial::Value write_body(const serial::WriteContext& w) const override;

  sim::Result<void> register_parameters(lang::Parameters& parameters) override;
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters& parameters) const override;
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection& selection,
                                              const sim::ClockReading& clock,
                                              const sim::SharedStateRef& state) override;

 private:
  AnyPyClass inner_;
  core::IdentifierOrAddr id_;
  bool is_observable_;
};

}  // namespace kvq::python
