// Test-only module: exposes the binding layer's pieces so the Python suite can check
// the texts, classes and reference handling that Python users see.
#include <array>
#include <functional>
#include <thread>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/class_decl.hpp"
#include "bind/convert.hpp"
#include "bind/functions.hpp"
#include "bind/gil.hpp"
#include "bind/instance.hpp"
#include "bind/module_decl.hpp"
#include "kvq/base/panic.hpp"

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
    case BindingErrorKind::AttrNotCallable:
      return BindingLayerError::attr_not_callable(kind, "simulation_schema");
    case BindingErrorKind::GuardDropped:
    case BindingErrorKind::DownCastPayload:
    case BindingErrorKind::DownCastProtocol:
    case BindingErrorKind::MutexLockFailed:
      return BindingLayerError::plain(kind);
    case BindingErrorKind::InvalidTimeStamp:
      return BindingLayerError::invalid_timestamp(-5);
    default:
      return BindingLayerError::wrap(kind, "inner text");
  }
}

BindingErrorKind kind_argument(PyObject* value) {
  std::int64_t index = py::as_i64(value);
  if (index < 0 || index >= py::binding_error_kind_count) py::raise_value_error("no such variant");
  return static_cast<BindingErrorKind>(index);
}

constexpr std::array<py::Parameter, 2> raise_parameters{{{"kind"}, {"exception", false}}};
constexpr py::FunctionSignature raise_signature{nullptr, "raise_binding_error", raise_parameters};
Ref raise_binding_error(PyObject*, py::Arguments<2>& args) {
  BindingErrorKind kind = kind_argument(args[0]);
  Ref fallback;
  PyObject* exception = args[1];
  if (exception == nullptr) {
    fallback = py::check(PyObject_CallFunction(PyExc_ValueError, "s", "boom"));
    exception = fallback.get();
  }
  py::raise(py::binding_error_into_pyerr(sample_error(kind, exception)));
}

constexpr std::array<py::Parameter, 1> kind_parameters{{{"kind"}}};
constexpr py::FunctionSignature describe_signature{nullptr, "describe_binding_error", kind_parameters};
// (variant name, class name, debug form) of the sample error.
Ref describe_binding_error(PyObject*, py::Arguments<1>& args) {
  BindingErrorKind kind = kind_argument(args[0]);
  Ref exception = py::check(PyObject_CallFunction(PyExc_ValueError, "s", "boom"));
  BindingLayerError error = sample_error(kind, exception.get());
  return py::check(Py_BuildValue("(sss)", py::variant_name(kind), py::exception_class_name(kind),
                                 error.debug().c_str()));
}

constexpr std::array<py::Parameter, 3> match_parameters{{{"a"}, {"b"}, {"c", false}}};
constexpr py::FunctionSignature match_signature{nullptr, "match", match_parameters};
// Returns the matched (a, b, c), None for c when not given.
Ref match(PyObject*, py::Arguments<3>& args) {
  Ref tuple = py::check(PyTuple_New(3));
  for (int i = 0; i < 3; ++i) PyTuple_SET_ITEM(tuple.get(), i, Ref::borrow(args[i] ? args[i] : Py_None).release());
  return tuple;
}

constexpr std::array<py::Parameter, 2> typed_parameters{{{"name"}, {"count"}}};
constexpr py::FunctionSignature typed_signature{"Toy", "typed", typed_parameters};
// Converts its arguments as a real method would: a str and an unsigned int.
Ref typed(PyObject*, py::Arguments<2>& args) {
  auto name = py::convert_argument("name", [&] { return py::as_str(args[0]); });
  auto count = py::convert_argument("count", [&] { return py::as_u64(args[1]); });
  return py::check(Py_BuildValue("(s#K)", name.data(), static_cast<Py_ssize_t>(name.size()),
                                 static_cast<unsigned long long>(count)));
}

constexpr std::array<py::Parameter, 1> value_parameters{{{"value"}}};
constexpr py::FunctionSignature round_trip_signature{nullptr, "round_trip", value_parameters};
// Converts a Python value to its native form and back, chosen by its Python type.
Ref round_trip(PyObject*, py::Arguments<1>& args) {
  PyObject* value = args[0];
  if (PyBool_Check(value)) return py::to_py_bool(py::as_bool(value));
  if (PyLong_Check(value)) return py::int_from_text(py::as_int_text(value));
  if (PyFloat_Check(value)) return py::to_py(py::as_f64(value));
  return py::to_py_list(py::as_str_list(value));
}

constexpr py::FunctionSignature call_from_thread_signature{nullptr, "call_from_thread", value_parameters};
// Releases the interpreter lock, then calls `value` from another native thread,
// which must take the lock itself.
Ref call_from_thread(PyObject*, py::Arguments<1>& args) {
  PyObject* callable = args[0];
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

constexpr std::array<py::Parameter, 1> text_parameters{{{"text"}}};
constexpr py::FunctionSignature panic_signature{nullptr, "panic", text_parameters};
Ref panic(PyObject*, py::Arguments<1>& args) { kvq::panic(std::string(py::as_str(args[0]))); }

// A toy class exercising declarations, instances and borrows.
struct Toy {
  std::vector<std::string> log;
};

py::ClassDecl toy_class{"Toy", "kvq_sdk", "", nullptr, false, py::instance_size<Toy>, &py::dealloc_instance<Toy>};
py::ClassDecl toy_base_class{"ToyBase", "kvq_sdk", "a class Python may derive from", "(*args, **kwargs)", true,
                             py::instance_size<Toy>, &py::dealloc_instance<Toy>};
py::ClassDecl toy_orphan_class{"ToyOrphan", nullptr, "", nullptr, false, py::instance_size<Toy>,
                               &py::dealloc_instance<Toy>};

Ref make_toy(PyObject*) { return py::wrap_instance(toy_class, Toy{}); }
Ref make_orphan(PyObject*) { return py::wrap_instance(toy_orphan_class, Toy{}); }

constexpr std::array<py::Parameter, 1> callback_parameters{{{"callback"}}};
constexpr py::FunctionSignature with_callback_signature{"Toy", "mutate_calling", callback_parameters};
// Takes the exclusive borrow, then calls back into Python (which may re-enter).
Ref mutate_calling(PyObject* self, py::Arguments<1>& args) {
  py::BorrowedMut<Toy> toy(py::instance_of<Toy>(toy_class, self));
  toy->log.push_back("mutate");
  return py::check(PyObject_CallNoArgs(args[0]));
}
Ref entries(PyObject* self) {
  py::Borrowed<Toy> toy(py::instance_of<Toy>(toy_class, self));
  return py::to_py_list(toy->log);
}
PyObject* get_size(PyObject* self, void*) {
  return py::guarded_object([&] {
    py::Borrowed<Toy> toy(py::instance_of<Toy>(toy_class, self));
    return py::to_py_u64(toy->log.size());
  });
}

PyObject* toy_base_new(PyTypeObject* type, PyObject*, PyObject*) {
  return py::guarded_object([&] {
    Ref object = py::check(type->tp_alloc(type, 0));
    auto* instance = reinterpret_cast<py::Instance<Toy>*>(object.get());
    instance->borrows = 0;
    new (&instance->value) Toy{};
    return object;
  });
}

std::array<PyMethodDef, 2> toy_methods{{
    {"mutate_calling", py::as_cfunction<&py::fastcall_entry<with_callback_signature, 1, &mutate_calling>>(),
     METH_FASTCALL | METH_KEYWORDS, "mutate_calling($self, callback)\n--\n\n"},
    {"entries", py::noargs_entry<&entries>, METH_NOARGS, "entries($self)\n--\n\n"},
}};
std::array<PyGetSetDef, 1> toy_properties{{{"size", &get_size, nullptr, nullptr, nullptr}}};
py::MethodBlock toy_block{toy_methods, toy_properties, {}};
std::array<PyType_Slot, 1> toy_base_slots{{{Py_tp_new, reinterpret_cast<void*>(&toy_base_new)}}};
py::MethodBlock toy_base_block{{}, {}, toy_base_slots};

std::array<PyMethodDef, 9> functions{{
    {"round_trip", py::as_cfunction<&py::fastcall_entry<round_trip_signature, 1, &round_trip>>(),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"call_from_thread", py::as_cfunction<&py::fastcall_entry<call_from_thread_signature, 1, &call_from_thread>>(),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"raise_binding_error", py::as_cfunction<&py::fastcall_entry<raise_signature, 2, &raise_binding_error>>(),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"describe_binding_error", py::as_cfunction<&py::fastcall_entry<describe_signature, 1, &describe_binding_error>>(),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"match", py::as_cfunction<&py::fastcall_entry<match_signature, 3, &match>>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"typed", py::as_cfunction<&py::fastcall_entry<typed_signature, 2, &typed>>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"panic", py::as_cfunction<&py::fastcall_entry<panic_signature, 1, &panic>>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"make_toy", py::noargs_entry<&make_toy>, METH_NOARGS, nullptr},
    {"make_orphan", py::noargs_entry<&make_orphan>, METH_NOARGS, nullptr},
}};

void hooks_body(PyObject* module, const char* name) {
  py::register_block(toy_class, toy_block);
  py::register_block(toy_base_class, toy_base_block);
  for (PyMethodDef& function : functions) py::add_function(module, name, function);
  py::add_class(module, toy_base_class);
  py::add_name(module, "variant_count", py::to_py(std::int64_t{py::binding_error_kind_count}));
}

py::ModuleDecl hooks_module{"kvq_test_hooks", "Test-only access to the binding layer.", &hooks_body};

}  // namespace
}  // namespace kvq::test_hooks

PyMODINIT_FUNC PyInit_kvq_test_hooks() {
  return kvq::py::guarded_object([] { return kvq::py::create_module(kvq::test_hooks::hooks_module); });
}
