#include "simulation/simulator.hpp"

#include <fmt/format.h>

#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/engine/builder/action_watch.hpp"
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/engine/run/simulator_debug.hpp"
#include "kvq/log/log.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"
#include "protocols/protocol_binding.hpp"
#include "simulation/never_ran_warnings.hpp"
#include "simulation/series_dict.hpp"
#include "values/log_return.hpp"
#include "values/metric_name.hpp"
#include "values/observation_outputs.hpp"

namespace kvq::python {

// The saved form of a Python simulator: {"inner": the engine simulator}.
struct SavedSimulator {
  engine::Simulator inner;
};

}  // namespace kvq::python

template <>
struct kvq::serial::Codec<kvq::python::SavedSimulator> : kvq::serial::DeclaredRecord<kvq::python::SavedSimulator> {};

template <>
struct kvq::serial::Description<kvq::python::SavedSimulator> {
  using T = kvq::python::SavedSimulator;
  static constexpr auto value = record<T>("PySimulator", field("inner", &T::inner));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::python::SavedSimulator)

namespace kvq::python {

constinit py::ClassDecl<SimulatorValue> simulator_class{{.name = "Simulator", .module = "kvq_sdk"}};

py::Ref wrap_simulator(engine::Simulator simulator) {
  return py::wrap(simulator_class, SimulatorValue{std::move(simulator)});
}

namespace {

using py::BindingErrorKind;
using py::BindingLayerError;

// Each method's body runs in a span named after it and reports its outcome, result or
// error, in the span's "return" event.
constexpr const char* kSimulatorTarget = "kvq_sdk::simulator";

std::string outcome(const std::optional<BindingLayerError>& error) {
  return error ? fmt::format("Err({})", error->debug()) : std::string("Ok(())");
}

[[noreturn]] void raise(const BindingLayerError& error) { py::raise(py::binding_error_into_pyerr(error)); }

[[noreturn]] void fail(const BindingLayerError& error) {
  KVQ_LOG_RETURN(trace, kSimulatorTarget, outcome(error));
  raise(error);
}

// A step error as Python sees it from run and iteration: only its outermost message.
BindingLayerError step_error(sim::ErrorReport report) {
  sim::SimulatorError generic = sim::SimulatorError::generic(std::move(report));
  return BindingLayerError::wrap(BindingErrorKind::Simulator, generic.to_string(), generic.debug());
}

BindingLayerError run_error(const sim::ErrorReport& report) {
  return BindingLayerError::chain(BindingErrorKind::SimulatorRun, report.to_chain());
}

// Steps to the end, keeping nothing; the error of the step that failed, if one did.
std::optional<BindingLayerError> run_to_end(engine::Simulator& simulator) {
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "run");
  std::optional<BindingLayerError> error;
  while (true) {
    auto step = simulator.next();
    if (!step) error = step_error(std::move(step.error()));
    if (!step || !*step) break;
  }
  KVQ_LOG_RETURN(trace, kSimulatorTarget, outcome(error));
  return error;
}

// A run that ended, or stopped on `error`, tells which actions never ran.
[[noreturn]] void raise_ended(engine::Simulator& simulator, const BindingLayerError& error) {
  raise_after_warning(simulator, py::binding_error_into_pyerr(error));
}

void run(SimulatorValue& simulator) {
  if (auto error = run_to_end(simulator.inner)) raise_ended(simulator.inner, *error);
  warn_of_actions_never_run(simulator.inner);
}

void run_with_gil(SimulatorValue& simulator) {
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "run_with_gil");
  if (auto error = run_to_end(simulator.inner)) {
    KVQ_LOG_RETURN(trace, kSimulatorTarget, outcome(error));
    raise_ended(simulator.inner, *error);
  }
  KVQ_LOG_RETURN(trace, kSimulatorTarget, outcome(std::nullopt));
  warn_of_actions_never_run(simulator.inner);
}

// Every metric's series from the rest of the run, each point dated by the clock.
py::Ref run_to_dict(SimulatorValue& value) {
  auto series = collect_series_dict(value.inner);
  if (!series) raise_ended(value.inner, run_error(series.error()));
  warn_of_actions_never_run(value.inner);
  return std::move(*series);
}

PyObject* simulator_iter(PyObject* self) {
  return py::guarded_object([&] {
    py::instance_of(simulator_class, self)->borrow();  // taken and released: a running simulator refuses
    return py::Ref::borrow(self);
  });
}

// The next observation step; null without an exception once the run is finished.
// A signal that came while the step was made would otherwise be raised by the
// caller's loop with the step handed over but not yet kept: the step stays owed
// instead (made again, from the same state, by the next call) and the interrupt is
// raised from here.
PyObject* simulator_next(PyObject* self) {
  return py::guarded_object([&] {
    auto value = py::instance_of(simulator_class, self)->borrow_mut();
    engine::Simulator& simulator = value->inner;
    auto step = simulator.next();
    if (!step) raise_ended(simulator, step_error(std::move(step.error())));
    if (!*step) {
      warn_of_actions_never_run(simulator);
      return py::Ref();
    }
    engine::StepObservations& observed = **step;
    auto named = fields::named_observables(observed.observables, simulator.shared_state.parameters.registry());
    if (!named) kvq::panic(named.error().to_string());
    py::Ref made = wrap_single_step({std::move(*named), observed.block, observed.time});
    if (kvq::interrupt_pending()) {
      simulator.keep_step_owed(observed.block);
      throw kvq::Interrupted();
    }
    return made;
  });
}

// The Python object behind a protocol written in Python; None when no protocol has
// that id.
py::Ref get_py_protocol(const SimulatorValue& simulator, std::string_view id) {
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "get_py_protocol");
  simulator.inner.refuse_if_broken();
  auto parsed = core::IdentifierOrAddr::from_str(id);
  if (!parsed) fail(BindingLayerError::wrap(BindingErrorKind::Parse, parsed.error().to_string()));
  const sim::ProtocolPtr* protocol = simulator.inner.shared_state.protocols.find(*parsed);
  if (protocol == nullptr) {
    KVQ_LOG_RETURN(trace, kSimulatorTarget, "Ok(None)");
    return py::none();
  }
  const auto* binding = (*protocol)->as<ProtocolBinding>();
  if (binding == nullptr) fail(BindingLayerError::plain(BindingErrorKind::DownCastProtocol));
  KVQ_LOG_RETURN(trace, kSimulatorTarget, fmt::format("Ok(Some(Py({})))", static_cast<const void*>(binding->inner())));
  return py::Ref::borrow(binding->inner());
}

std::vector<std::string> list_protocols(const SimulatorValue& simulator) {
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "list_protocols");
  simulator.inner.refuse_if_broken();
  std::vector<std::string> ids;
  for (const auto& [id, protocol] : simulator.inner.shared_state.protocols) ids.emplace_back(id.as_str());
  KVQ_LOG_RETURN(trace, kSimulatorTarget,
                 fmt::format("Ok([{}])", fmt::join(ids | std::views::transform(core::debug_quote), ", ")));
  return ids;
}

std::string to_json(const SimulatorValue& simulator) {
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "to_json");
  serial::Value saved = serial::Value::map_of({serial::Value::text("inner"), serial::write_value(simulator.inner)});
  auto text = serial::write_json(saved, serial::JsonStyle::Compact);
  if (!text) fail(BindingLayerError::wrap(BindingErrorKind::Json, text.error().text()));
  KVQ_LOG_RETURN(trace, kSimulatorTarget, fmt::format("Ok({})", core::debug_quote(*text)));
  return *std::move(text);
}

py::Ref saved_from_json(std::string_view json) {
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "from_json");
  auto saved = serial::from_json<SavedSimulator>(json, {.depth_limit = serial::kSavedSimulatorDepthLimit});
  if (!saved) fail(BindingLayerError::wrap(BindingErrorKind::Json, saved.error().text()));
  KVQ_LOG_RETURN(trace, kSimulatorTarget,
                 fmt::format("Ok(Simulator {{ inner: {} }})", engine::debug_string(saved->inner)));
  engine::watch_restored_actions(saved->inner);
  return wrap_simulator(std::move(saved->inner));
}

// The copy shares the runtime, the market-data client and every Python object with
// its source; everything else is its own.
py::Ref deep_copy(const SimulatorValue& simulator, PyObject* memo) {
  py::convert_argument("_memo", [&] {
    if (!PyDict_Check(memo)) py::raise_cannot_convert(memo, "PyDict");
  });
  return wrap_simulator(engine::clone(simulator.inner));
}

// Not available: the arguments are checked, then the call stops.
void collect_observables(const SimulatorValue&, PyObject* metrics, PyObject* block) {
  py::convert_argument("_metrics", [&] {
    Py_ssize_t length = py::sequence_length(metrics);
    for (Py_ssize_t i = 0; i < length; ++i) {
      py::Ref item = py::check(PySequence_GetItem(metrics, i));
      py::instance_of(metric_name_class, item.get());
    }
  });
  py::convert_argument("_block", [&] { return py::from_python<std::uint64_t>(block); });
  auto span = KVQ_TRACE_SPAN(kSimulatorTarget, "collect_observables");
  kvq::panic("not implemented");
}

constexpr const char* kRunDoc = "Will run all events of the simulation";
constexpr const char* kFromJsonDoc =
    "Restores a simulator saved by `to_json`. Python objects inside it (protocols, generators and "
    "payloads written in Python) are restored by unpickling, which can run any code: read only "
    "documents that come from a trusted source.";

auto simulator_block = py::block<simulator_class>(
    py::method<"run", &run>(kRunDoc), py::method<"run_with_gil", &run_with_gil>(kRunDoc),
    py::method<"get_py_protocol", &get_py_protocol, "id">(), py::method<"__deepcopy__", &deep_copy, "_memo">(),
    py::method<"collect_observables", &collect_observables, "_metrics", "_block">(),
    py::method<"list_protocols", &list_protocols>(), py::method<"to_json", &to_json>(),
    py::static_method<"from_json", &saved_from_json, "json">(kFromJsonDoc), py::method<"run_to_dict", &run_to_dict>(),
    py::type_slot(Py_tp_iter, &simulator_iter), py::type_slot(Py_tp_iternext, &simulator_next));

}  // namespace
}  // namespace kvq::python
