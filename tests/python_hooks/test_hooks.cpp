// Test-only module: exposes the binding layer's pieces so the Python suite can check
// the texts, classes and reference handling that Python users see.
#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/convert.hpp"
#include "bind/declare.hpp"
#include "bind/gil.hpp"
#include "bind/module_decl.hpp"
#include "kvq/base/panic.hpp"
#include "kwarg_hooks.hpp"
#include "lending_hooks.hpp"
#include "native_thread_hooks.hpp"
#include "observation_hooks.hpp"
#include "pickled_hooks.hpp"
#include "py_binding_hooks.hpp"
#include "shared_state_hooks.hpp"
#include "signal_hooks.hpp"
#include "tx_request_hooks.hpp"
#include "wallet_hooks.hpp"

namespace kvq::test_hooks {
namespace {

using py::BindingErrorKind;
using py::BindingLayerError;
using py::Ref;

// A sample error of each variant, with a recognisable payload.
BindingLayerError sample_error(BindingErrorKind kind, PyObject* exception) {
  switch (kind) {
    case BindingErrorKind::SimulatorBuilder:
    case BindingErrorKind::SimulatorBuild:
    case BindingErrorKind::SimulatorRun:
    case BindingErrorKind::Parameters:
    case BindingErrorKind::MicroLanguage:
    case BindingErrorKind::TessarulDataProvider:
      return BindingLayerError::chain(kind, ErrorChain("root cause").context("middle").context("outer"));
    case BindingErrorKind::ProtocolFactory:
    case BindingErrorKind::Binding:
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
      return BindingLayerError::python(kind, py::PyErr::fetch());
    case BindingErrorKind::StackBinding:
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
      return BindingLayerError::stack_binding(py::PyErr::fetch(), "Traceback line\n");
    case BindingErrorKind::FactoryAttrNotCallable:
    case BindingErrorKind::AttrNotCallable: return BindingLayerError::attr_not_callable(kind, "simulation_schema");
    case BindingErrorKind::GuardDropped:
    case BindingErrorKind::DownCastPayload:
    case BindingErrorKind::DownCastProtocol:
    case BindingErrorKind::MutexLockFailed: return BindingLayerError::plain(kind);
    case BindingErrorKind::InvalidTimeStamp: return BindingLayerError::invalid_timestamp(-5);
    default: return BindingLayerError::wrap(kind, "inner text");
  }
}

BindingErrorKind kind_of(std::int64_t index) {
  if (index < 0 || index >= py::binding_error_kind_count) py::raise_value_error("no such variant");
  return static_cast<BindingErrorKind>(index);
}

// Raises the sample error of variant `kind`, wrapping `exception` (a ValueError("boom")
// when not given) where the variant carries a Python exception.
Ref raise_binding_error(std::int64_t kind, std::optional<PyObject*> exception) {
  Ref given = exception ? Ref::borrow(*exception) : py::check(PyObject_CallFunction(PyExc_ValueError, "s", "boom"));
  py::raise(py::binding_error_into_pyerr(sample_error(kind_of(kind), given.get())));
}

// (variant name, class name, debug form) of the sample error.
Ref describe_binding_error(std::int64_t index) {
  BindingErrorKind kind = kind_of(index);
  Ref exception = py::check(PyObject_CallFunction(PyExc_ValueError, "s", "boom"));
  BindingLayerError error = sample_error(kind, exception.get());
  return py::check(
      Py_BuildValue("(sss)", py::variant_name(kind), py::exception_class_name(kind), error.debug().c_str()));
}

// Returns the matched (a, b, c), None for c when not given.
Ref match(PyObject* a, PyObject* b, std::optional<PyObject*> c) {
  return py::check(Py_BuildValue("(OOO)", a, b, c.value_or(Py_None)));
}

// Converts its arguments as a real function would: a str and an unsigned int.
Ref typed(std::string_view name, std::uint64_t count) {
  return py::check(Py_BuildValue("(s#K)", name.data(), static_cast<Py_ssize_t>(name.size()),
                                 static_cast<unsigned long long>(count)));
}

// Converts a Python value to its native form and back, chosen by its Python type.
Ref round_trip(PyObject* value) {
  if (PyBool_Check(value)) return py::to_python(py::from_python<bool>(value));
  if (PyLong_Check(value)) return py::int_from_text(py::as_int_text(value));
  if (PyFloat_Check(value)) return py::to_python(py::from_python<double>(value));
  return py::to_python(py::from_python<std::vector<std::string>>(value));
}

// Each integer width refuses what it cannot hold; returns the value back.
template <class Int>
Int narrow(Int value) {
  return value;
}

// Releases the interpreter lock, then calls `callable` from another native thread,
// which must take the lock itself.
Ref call_from_thread(PyObject* callable) {
  Ref result;
  {
    py::ReleasedGil released;
    std::thread worker([&] {
      py::HeldGil held;
      result = Ref::steal(PyObject_CallNoArgs(callable));
      if (!result) PyErr_Clear();
    });
    worker.join();
  }
  if (!result) py::raise_runtime_error("the callable failed on the worker thread");
  return result;
}

void panic(std::string_view text) { kvq::panic(std::string(text)); }

// A toy class exercising declarations, instances and borrows. The README of the
// binding layer shows how it is declared.
struct Toy {
  std::vector<std::string> log;
  std::string label;

  // A const member function: the call holds the instance shared.
  std::vector<std::string> entries() const { return log; }
};

constinit py::ClassDecl<Toy> toy_class{{.name = "Toy", .module = "kvq_sdk"}};

// Appends `text` `times` times (once when not given).
void append(Toy& toy, std::string_view text, std::optional<std::uint32_t> times) {
  for (std::uint32_t i = 0; i < times.value_or(1); ++i) toy.log.emplace_back(text);
}

// Takes the exclusive borrow, then calls back into Python (which may re-enter).
Ref mutate_calling(Toy& toy, PyObject* callback) {
  toy.log.push_back("mutate");
  return py::check(PyObject_CallNoArgs(callback));
}

std::size_t size(const Toy& toy) { return toy.log.size(); }

// A static method: how `count` entries would be described.
std::string describe(std::uint8_t count) { return std::to_string(count) + " entries"; }

auto toy_block = py::block<toy_class>(
    py::method<"append", &append, "text", "times">("Append a text, once or `times` times."),
    py::method<"entries", &Toy::entries>(), py::method<"mutate_calling", &mutate_calling, "callback">(),
    py::static_method<"describe", &describe, "count">(), py::property<"size", &size>(),
    py::property<"label", &Toy::label, &Toy::label>("A free text."));

// Two more declarations: a class Python may derive from, built by a hand-written
// constructor slot, and one without a module.
struct ToyBase {};
struct ToyOrphan {};
constinit py::ClassDecl<ToyBase> toy_base_class{{.name = "ToyBase",
                                                 .module = "kvq_sdk",
                                                 .doc = "a class Python may derive from",
                                                 .text_signature = "(*args, **kwargs)",
                                                 .subclassable = true}};
constinit py::ClassDecl<ToyOrphan> toy_orphan_class{{.name = "ToyOrphan"}};

PyObject* toy_base_new(PyTypeObject* type, PyObject*, PyObject*) {
  return py::guarded_object([&] { return py::construct_instance(type, ToyBase{}); });
}
auto toy_base_block = py::block<toy_base_class>(py::type_slot(Py_tp_new, &toy_base_new));

// Holds one Python object, so its class takes part in cyclic garbage collection.
// Counts the values alive, so that a test sees a cycle of holders freed.
struct Holder {
  struct Counted {
    static inline std::int64_t alive = 0;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    Counted(Counted&&) noexcept { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }
  };
  Ref held;
  Counted counted;

  int traverse(visitproc visit, void* arg) const { return held.visit(visit, arg); }
  void clear() { held = Ref(); }
};

constinit py::ClassDecl<Holder> holder_class{{.name = "Holder", .module = "kvq_sdk"}};

Ref held(const Holder& holder) { return holder.held ? holder.held : py::none(); }
void hold(Holder& holder, Ref value) { holder.held = std::move(value); }

auto holder_block = py::block<holder_class>(py::property<"held", &held, &hold>());

Ref make_toy() { return py::wrap(toy_class, Toy{}); }
Ref make_orphan() { return py::wrap(toy_orphan_class, ToyOrphan{}); }
Ref make_holder() { return py::wrap(holder_class, Holder{}); }
std::int64_t holders_alive() { return Holder::Counted::alive; }

std::array module_functions{
    py::function<"round_trip", &round_trip, "value">(),
    py::function<"narrow_i8", &narrow<std::int8_t>, "value">(),
    py::function<"narrow_u16", &narrow<std::uint16_t>, "value">(),
    py::function<"narrow_i32", &narrow<std::int32_t>, "value">(),
    py::function<"call_from_thread", &call_from_thread, "value">(),
    py::function<"raise_binding_error", &raise_binding_error, "kind", "exception">(),
    py::function<"describe_binding_error", &describe_binding_error, "kind">(),
    py::function<"match", &match, "a", "b", "c">(),
    py::function<"typed", &typed, "name", "count">(),
    py::function<"panic", &panic, "text">(),
    py::function<"make_toy", &make_toy>(),
    py::function<"make_orphan", &make_orphan>(),
    py::function<"make_holder", &make_holder>(),
    py::function<"holders_alive", &holders_alive>(),
};

void hooks_body(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : module_functions) py::add_function(module, name, function);
  py::add_class(module, toy_base_class);
  add_lending_hooks(module, name);
  add_kwarg_hooks(module, name);
  add_observation_hooks(module, name);
  add_wallet_hooks(module, name);
  add_pickled_hooks(module, name);
  add_py_binding_hooks(module, name);
  add_shared_state_hooks(module, name);
  add_tx_request_hooks(module, name);
  add_signal_hooks(module, name);
  add_native_thread_hooks(module, name);
  py::add_name(module, "variant_count", py::to_python(py::binding_error_kind_count).get());
}

py::ModuleDecl hooks_module{"kvq_test_hooks", "Test-only access to the binding layer.", &hooks_body};

}  // namespace
}  // namespace kvq::test_hooks

PyMODINIT_FUNC PyInit_kvq_test_hooks() {
  return kvq::py::guarded_object([] { return kvq::py::create_module(kvq::test_hooks::hooks_module); });
}
