/*
 * Lets the engine drive a Python object as one of its protocols: engine values are turned into
 * Python objects, the user's method is called, and its answer or exception is turned back into an
 * engine result. A binding comes either from `from_py`, which questions the live object, or from
 * `read_binding`, which restores a stored record. The calls then share one pattern: open a span,
 * take the interpreter lock, convert, call, convert back. Where engine state is passed to Python
 * it is only lent, and the loan is ended before the method returns.
 */
#include "protocols/protocol_binding.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "bind/convert.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/log/log.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/tx_request.hpp"
#include "protocols/py_call.hpp"
#include "protocols/py_call_results.hpp"
#include "protocols/py_call_shims.hpp"
#include "protocols/tx_request.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/log_return.hpp"
#include "values/parameters.hpp"
#include "values/pythonize.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::python {
namespace {

// Each method runs in a span named after it under this target, which its events share.
constexpr const char* kProtocolTarget = "kvq_sdk::object_binding::protocol_binding";

// The stored form: the three fields in order.
struct StoredProtocolBinding {
  // A holder of its own, so making this record for a write counts one more reference to the user's
  // object and does not copy the object.
  AnyPyClass inner;
  core::IdentifierOrAddr id;
  bool is_observable;
};

}  // namespace
}  // namespace kvq::python

// A specialisation has to be declared in a namespace that encloses the template's own, which is
// why `kvq::python` is closed above and opened again below.
template <>
struct kvq::serial::Description<kvq::python::StoredProtocolBinding> {
  using T = kvq::python::StoredProtocolBinding;
  static constexpr auto value = record<T>("ProtocolBinding", field("inner", &T::inner), field("id", &T::id),
                                          field("is_observable", &T::is_observable));
};

namespace kvq::python {
namespace {

// The stored id and observable flag are taken as they stand: `id()` is not called again and the
// methods are not tested, so an object that has lost a method fails only when that method is
// called.
std::expected<sim::ProtocolPtr, serial::Error> read_binding(serial::Reader& body) {
  auto stored = serial::RecordCodec<StoredProtocolBinding>::read(body);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return std::make_unique<ProtocolBinding>(std::move(stored->inner), std::move(stored->id), stored->is_observable);
}

}  // namespace

// The attributes are tested before `id()` is called, so an object without, say, `execute_tx` is
// refused with an error about that attribute, before any of its methods has run.
std::expected<std::unique_ptr<ProtocolBinding>, py::BindingLayerError> ProtocolBinding::from_py(PyObject* object) {
  if (auto tested = check_callable_attrs(object, protocol_methods); !tested)
    return std::unexpected(std::move(tested.error()));
  auto text = read_id_text(object, method::protocol_id);
  if (!text) return std::unexpected(std::move(text.error()));
  auto id = core::IdentifierOrAddr::from_str(*text);
  if (!id) return std::unexpected(build_error(id.error().to_string()));
  // Whether the object is observable is decided once, here. Methods added to it or removed later
  // do not change the answer of `as_observable`.
  return std::make_unique<ProtocolBinding>(AnyPyClass(py::Ref::borrow(object)), std::move(*id),
                                           has_callable_attrs(object, observable_methods));
}

// Copies the holder, not the Python object: the clone and the original call the same object, and
// whatever it keeps in its attributes is common to both.
std::unique_ptr<sim::Protocol> ProtocolBinding::clone() const { return std::make_unique<ProtocolBinding>(*this); }

std::string ProtocolBinding::debug_text() const {
  return fmt::format("ProtocolBinding {{ inner: {}, id: {}, is_observable: {} }}", inner_.debug_text(),
                     sim::debug_string(id_), is_observable_);
}

revertible::ProtocolStatePtr ProtocolBinding::initial_state() const {
  return std::make_unique<revertible::EmptyState>();
}

// When dill cannot store the object, this leaves by py::ErrorAlreadySet instead of returning a
// value.
serial::Value ProtocolBinding::write_body(const serial::WriteContext& w) const {
  return serial::RecordCodec<StoredProtocolBinding>::write(StoredProtocolBinding{inner_, id_, is_observable_}, w);
}

sim::Result<std::optional<sim::TxRequest>> ProtocolBinding::build_payload(const core::ArcStr& source,
                                                                          const core::EthAddr& sender,
                                                                          const serial::Value& payload) const {
  auto span = KVQ_TRACE_SPAN(kProtocolTarget, "build_tx_payload");
  KVQ_TRACE(kProtocolTarget, "source: {}, sender: {}, args: {}", source.as_str(), sender.checksummed(),
            sim::message_json(payload));
  // Declared before the Python references made below, so it is destroyed after them and they are
  // dropped with the lock still held.
  PythonLock lock;
  // The steps run in a lambda so that every failure among them, from converting the arguments to
  // reading the answer, comes out as one binding error and is turned into an engine report in a
  // single place.
  auto request = [&]() -> Bound<sim::TxRequest> {
    auto args = pythonize(payload);
    if (!args) return std::unexpected(py::BindingLayerError::wrap(py::BindingErrorKind::PyConversion, args.error()));
    py::Ref source_text = py::to_py(source.as_str());
    py::Ref sender_text = py::to_py(sender.checksummed());
    // The argument list holds bare pointers; the named references above own the objects and have
    // to outlive the call.
    auto result = call_method(inner(), method::build_tx_payload, {source_text.get(), sender_text.get(), args->get()});
    if (!result) return std::unexpected(std::move(result.error()));
    auto extracted = read_result([&] { return extract_py_tx_request(result->get()); });
    if (!extracted) return std::unexpected(std::move(extracted.error()));
    return tx_request_to_engine(std::move(*extracted));
  }();
  if (!request) return std::unexpected(engine_report(request.error()));
  KVQ_LOG_RETURN(trace, kProtocolTarget, sim::debug_string(*request));
  // A successful call is answered with a filled optional; this implementation never returns an
  // empty one.
  return std::optional<sim::TxRequest>(std::move(*request));
}

sim::Result<void> ProtocolBinding::execute(const sim::ClockReading& clock, sim::SharedStateCtx& state,
                                           const sim::TxRequest& request) {
  auto span = KVQ_TRACE_SPAN(kProtocolTarget, "execute_tx");
  KVQ_TRACE(kProtocolTarget, "{}", sim::debug_string(request));
  PythonLock lock;
  // The conversion consumes its argument, so it is given a copy and the engine's `request` stays
  // as it was.
  auto converted = tx_request_from_engine(sim::TxRequest(request));
  if (!converted) return std::unexpected(engine_report(converted.error()));
  // From here until the two releases below, Python can reach the engine's state and time through
  // the handles. Nothing between may return early without thinking of them.
  SharedStateLoan loan = lend_revertible_shared_state(state);
  auto [time_guard, time] = revertible::lend(clock.time());
  py::Ref clock_object = wrap_clock(time, clock.block());
  py::Ref request_object = wrap_tx_request(std::move(*converted));
  auto result = call_method(inner(), method::execute_tx, {clock_object.get(), loan.handle.get(), request_object.get()});
  // Both loans end before the result is looked at, so success and failure take the same path. User
  // code may have stored the clock or the state handle, while the engine's objects belong to the
  // caller and may not outlive this call. A traceback, if there is one, has already been turned
  // into text by `call_method`.
  time_guard.release();
  loan.release();
  if (!result) return std::unexpected(engine_report(result.error()));
  KVQ_LOG_RETURN(trace, kProtocolTarget, std::string("()"));
  return {};
}

sim::Result<void> ProtocolBinding::register_parameters(lang::Parameters& parameters) {
  auto span = KVQ_TRACE_SPAN(kProtocolTarget, "register_parameters");
  PythonLock lock;
  auto result = call_register(inner(), parameters);
  if (!result) return std::unexpected(engine_report(result.error()));
  return {};
}

sim::Result<fields::ObservableDescription> ProtocolBinding::describe(const lang::Parameters& parameters) const {
  auto span = KVQ_TRACE_SPAN(kProtocolTarget, "describe");
  PythonLock lock;
  // Returned as it is: `call_describe` and `call_observe` already answer with an engine result,
  // unlike `call_register`, whose binding error is converted above.
  return call_describe(inner(), parameters);
}

sim::Result<fields::ObservedValues> ProtocolBinding::observe(const sim::ObservationSelection& selection,
                                                             const sim::ClockReading& clock,
                                                             const sim::SharedStateRef& state) {
  auto span = KVQ_TRACE_SPAN(kProtocolTarget, "observe");
  PythonLock lock;
  return call_observe(inner(), selection, clock, state);
}

namespace {

// Registered while the module loads: a registry is sealed by its first read.
const bool kProtocolTagRegistered = [] {
  // The constant exists for its initialiser, which runs this registration. A refused tag panics
  // during loading, where the cause is plain, and not later as a saved simulation that cannot be
  // read.
  if (auto added = sim::protocol_registry().add(ProtocolBinding::kTag, &read_binding); !added)
    kvq::panic(added.error().text());
  return true;
}();

}  // namespace

}  // namespace kvq::python
