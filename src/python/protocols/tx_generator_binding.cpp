/*
 * Adapts a user's Python object to the engine's generator, observable and observable consumer
 * interfaces, and saves and restores it as a tagged record. `from_py` tests the object and fixes
 * its id and two flags; the flags then decide whether the `as_...` accessors offer the optional
 * interfaces. Methods that call into Python take the interpreter lock, lend engine values for the
 * one call and return failures as engine reports. The `register`, `describe` and `observe` calls
 * go through the shared shims, while `next`, `initialize` and `consume` are made here.
 */
#include "protocols/tx_generator_binding.hpp"

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "bind/convert.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/engine/state/shared_state_debug.hpp"
#include "kvq/engine/texts/field_debug.hpp"
#include "kvq/engine/texts/parameters_debug.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/log/log.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "protocols/py_call.hpp"
#include "protocols/py_call_results.hpp"
#include "protocols/py_call_shims.hpp"
#include "protocols/tx_request.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/log_return.hpp"
#include "values/observation_outputs.hpp"
#include "values/parameters.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::python {
namespace {

// Each method runs in a span named after it under this target, which its events share.
constexpr const char* kGeneratorTarget = "kvq_sdk::object_binding::tx_generator_binding";

// The saved form of a binding. `write_body` fills it by position, so the member order matters:
// swapping the two bools would still compile but would exchange the flags.
struct StoredTxGeneratorBinding {
  AnyPyClass inner;
  core::Identifier id;
  bool is_observable;
  bool is_observable_consumer;
};

}  // namespace
}  // namespace kvq::python

template <>
struct kvq::serial::Description<kvq::python::StoredTxGeneratorBinding> {
  using T = kvq::python::StoredTxGeneratorBinding;
  // These strings name the fields in the saved record, so they are part of the stored format and
  // do not follow a renamed C++ member by themselves.
  static constexpr auto value =
      record<T>("TxGeneratorBinding", field("inner", &T::inner), field("id", &T::id),
                field("is_observable", &T::is_observable), field("is_observable_consumer", &T::is_observable_consumer));
};

namespace kvq::python {
namespace {

// Rebuilds the binding from the record alone: the id and flags are taken as stored, with no call
// to `id()` and no new test of the object's methods.
std::expected<sim::TxGeneratorPtr, serial::Error> read_generator_binding(serial::Reader& body) {
  auto stored = serial::RecordCodec<StoredTxGeneratorBinding>::read(body);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return std::make_unique<TxGeneratorBinding>(std::move(stored->inner), std::move(stored->id), stored->is_observable,
                                              stored->is_observable_consumer);
}

// The requests of `next`'s first item, in order, each converted to the engine's.
Bound<std::vector<sim::TxRequest>> read_requests(PyObject* items) {
  // Works in two passes because the two steps fail differently: extraction raises Python errors,
  // conversion returns its error. Every item is extracted before the first is converted, so a
  // wrong type in the third item is reported ahead of a failed conversion of the first. Either
  // failure drops the whole list.
  auto extracted = read_result([&] {
    const Py_ssize_t length = py::sequence_length(items);
    std::vector<PyTxRequest> requests;
    requests.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
      py::Ref item = py::check(PySequence_GetItem(items, i));
      requests.push_back(extract_py_tx_request(item.get()));
    }
    return requests;
  });
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  std::vector<sim::TxRequest> requests;
  requests.reserve(extracted->size());
  for (PyTxRequest& request : *extracted) {
    auto converted = tx_request_to_engine(std::move(request));
    if (!converted) return std::unexpected(std::move(converted.error()));
    requests.push_back(std::move(*converted));
  }
  return requests;
}

// Two requests and next block 17 print as "([a, b], Some(17))", where a and b stand for the
// requests' own texts; an empty batch without a next block prints as "([], None)".
std::string batch_debug(const sim::GeneratorBatch& batch) {
  std::string text = "([";
  for (std::size_t i = 0; i < batch.requests.size(); ++i)
    text += (i == 0 ? "" : ", ") + sim::debug_string(batch.requests[i]);
  return text + (batch.next_block ? fmt::format("], Some({}))", *batch.next_block) : "], None)");
}

// "All", or "Some" and the requested fields.
std::string selection_debug(const sim::ObservationSelection& selection) {
  if (selection.is_all()) return "All";
  std::string text = "Some({";
  bool first = true;
  for (const fields::SimulationField& field : selection.fields()) {
    text += (first ? "" : ", ") + engine::debug_string(field);
    first = false;
  }
  return text + "})";
}

}  // namespace

// The required methods are tested before `id()` is called, so a missing one is reported by name
// rather than as a failed call. The optional groups are tested last and cannot fail the binding:
// an object with `initialize` but no `consume` simply gets a false consumer flag.
std::expected<std::unique_ptr<TxGeneratorBinding>, py::BindingLayerError> TxGeneratorBinding::from_py(
    PyObject* object) {
  if (auto tested = check_callable_attrs(object, generator_methods); !tested)
    return std::unexpected(std::move(tested.error()));
  auto text = read_id_text(object, method::generator_id);
  if (!text) return std::unexpected(std::move(text.error()));
  auto id = core::Identifier::create(*text);
  if (!id) return std::unexpected(build_error(id.error().to_string()));
  return std::make_unique<TxGeneratorBinding>(AnyPyClass(py::Ref::borrow(object)), std::move(*id),
                                              has_callable_attrs(object, observable_methods),
                                              has_callable_attrs(object, observable_consumer_methods));
}

// The copy carries the id and flags over, so the object's methods are not tested again.
std::unique_ptr<sim::TxGenerator> TxGeneratorBinding::clone() const {
  return std::make_unique<TxGeneratorBinding>(*this);
}

std::string TxGeneratorBinding::debug_text() const {
  return fmt::format("TxGeneratorBinding {{ inner: {}, id: \"{}\", is_observable: {}, is_observable_consumer: {} }}",
                     inner_.debug_text(), id_, is_observable_, is_observable_consumer_);
}

// Answers from the id read at construction, so it needs neither the interpreter lock nor a Python
// call.
const core::Identifier& TxGeneratorBinding::id() const {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "id");
  KVQ_LOG_RETURN(trace, kGeneratorTarget, std::string(id_.as_str()));
  return id_;
}

serial::Value TxGeneratorBinding::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<StoredTxGeneratorBinding>::write(
      StoredTxGeneratorBinding{inner_, id_, is_observable_, is_observable_consumer_}, w);
}

// Success always holds a batch: an object that returns no requests gives a batch with an empty
// list, not an empty optional.
sim::Result<std::optional<sim::GeneratorBatch>> TxGeneratorBinding::next(const sim::ClockReading& clock,
                                                                         engine::SharedState& state,
                                                                         const engine::ObserverOutputs& outputs) {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "next");
  // Declared ahead of the guards and Python references so that it is destroyed after them;
  // dropping a reference needs the interpreter lock.
  PythonLock lock;
  auto [time_guard, time] = revertible::lend(clock.time());
  SharedStateLoan loan = lend_mut_shared_state(state);
  auto [outputs_guard, lent_outputs] = revertible::lend(outputs);
  py::Ref clock_object = wrap_clock(time, clock.block());
  py::Ref metrics_object = wrap_metrics(lent_outputs);
  // Every failure leaves through this lambda's return value, so the three loans below are ended on
  // each of these paths.
  auto batch = [&]() -> Bound<sim::GeneratorBatch> {
    auto result = call_method(inner(), method::next, {clock_object.get(), loan.handle.get(), metrics_object.get()});
    if (!result) return std::unexpected(std::move(result.error()));
    // The two items are borrowed from `result`, which therefore has to stay alive until both have
    // been read.
    auto pair = read_result([&] { return read_pair(result->get(), "next", "(requests, next_block)"); });
    if (!pair) return std::unexpected(std::move(pair.error()));
    // Read before the next block, so when both items are wrong the error is the one about the
    // requests.
    auto requests = read_requests(pair->first);
    if (!requests) return std::unexpected(std::move(requests.error()));
    auto next_block = read_result([&] { return read_next_block(pair->second); });
    if (!next_block) return std::unexpected(std::move(next_block.error()));
    return sim::GeneratorBatch{std::move(*requests), *next_block};
  }();
  // Ended before the outcome is examined, last loan first. User code may have kept the handles,
  // and the engine values behind them are only lent for this call.
  outputs_guard.release();
  loan.release();
  time_guard.release();
  if (!batch) return std::unexpected(engine_report(batch.error()));
  KVQ_LOG_RETURN(trace, kGeneratorTarget, batch_debug(*batch));
  return std::optional<sim::GeneratorBatch>(std::move(*batch));
}

sim::Result<void> TxGeneratorBinding::register_parameters(lang::Parameters& parameters) {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "register_parameters");
  // Traced before the lock is taken, so building the text does not keep other Python threads
  // waiting.
  KVQ_TRACE(kGeneratorTarget, "{}", engine::debug_string(parameters));
  PythonLock lock;
  auto result = call_register(inner(), parameters);
  if (!result) return std::unexpected(engine_report(result.error()));
  return {};
}

sim::Result<fields::ObservableDescription> TxGeneratorBinding::describe(const lang::Parameters& parameters) const {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "describe");
  KVQ_TRACE(kGeneratorTarget, "{}", engine::debug_string(parameters));
  PythonLock lock;
  // `call_describe` already returns the engine's result type, so no error is converted here,
  // unlike in `register_parameters`.
  return call_describe(inner(), parameters);
}

sim::Result<fields::ObservedValues> TxGeneratorBinding::observe(const sim::ObservationSelection& selection,
                                                                const sim::ClockReading& clock,
                                                                const sim::SharedStateRef& state) {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "observe");
  KVQ_TRACE(kGeneratorTarget, "{}", selection_debug(selection));
  // The view's debug text masks the market-data client's passwords and keys.
  KVQ_TRACE(kGeneratorTarget, "{}", engine::debug_string(state));
  PythonLock lock;
  return call_observe(inner(), selection, clock, state);
}

// Python gets the sealed parameters here, not the mutable ones that `register` receives. Whatever
// the method returns is ignored; only a raised exception or failed lookup counts.
sim::Result<void> TxGeneratorBinding::initialize(const lang::SealedParameters& parameters) {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "initialize");
  PythonLock lock;
  auto [guard, lent] = revertible::lend(parameters);
  py::Ref handed = wrap_sealed_parameters(lent);
  auto result = call_method(inner(), method::initialize, {handed.get()});
  guard.release();
  if (!result) return std::unexpected(engine_report(result.error()));
  return {};
}

// Calls the object's `consume` and adds the metrics it names to `required`, which is not cleared
// first. If `required` holds A and the object returns ([B], 20), it ends up holding A and B, and
// 20 is returned as the next block.
sim::Result<sim::NextBlock> TxGeneratorBinding::required_observables(const lang::SealedParameters& parameters,
                                                                     const sim::ClockReading& clock,
                                                                     fields::FieldSet& required) {
  auto span = KVQ_TRACE_SPAN(kGeneratorTarget, "required_observables");
  PythonLock lock;
  auto [parameters_guard, lent] = revertible::lend(parameters);
  auto [time_guard, time] = revertible::lend(clock.time());
  py::Ref handed = wrap_sealed_parameters(lent);
  py::Ref clock_object = wrap_clock(time, clock.block());
  auto wanted = [&]() -> Bound<std::pair<fields::FieldSet, sim::NextBlock>> {
    auto result = call_method(inner(), method::consume, {handed.get(), clock_object.get()});
    if (!result) return std::unexpected(std::move(result.error()));
    // One `read_result` covers all three readers, since each of them raises. The fields and block
    // are taken out as engine values before `result` is released.
    return read_result([&] {
      auto [names, block] = read_pair(result->get(), "consume", "([MetricName, …], next_block)");
      fields::FieldSet fields = read_metric_names(names);
      return std::pair(std::move(fields), read_next_block(block));
    });
  }();
  time_guard.release();
  parameters_guard.release();
  if (!wanted) return std::unexpected(engine_report(wanted.error()));
  // Reached only when the whole result was read, so a failed call leaves `required` as it was.
  for (const fields::SimulationField& field : wanted->first) required.insert(field);
  return wanted->second;
}

namespace {

// Registered while the module loads: a registry is sealed by its first read.
const bool kTxGeneratorTagRegistered = [] {
  // Runs as the initialiser of a namespace-scope constant, where there is no caller to hand an
  // error to, so a refused tag panics. The bool exists only to give that initialiser something to
  // set.
  if (auto added = sim::tx_generator_registry().add(TxGeneratorBinding::kTag, &read_generator_binding); !added)
    kvq::panic(added.error().text());
  return true;
}();

}  // namespace

}  // namespace kvq::python
