/*
 * Calls methods of user objects by name and turns what goes wrong into binding errors. Method
 * names are shared objects that create their Python string on first use; groups of them say what
 * an object must offer. `check_callable_attrs` tests a group without calling its methods,
 * `call_method` performs a call, and an exception from it passes through `fetch_callback_error`
 * and `format_python_traceback` to become an error with its traceback as text.
 */
#include "protocols/py_call.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bind/convert.hpp"
#include "bind/interrupt.hpp"
#include "kvq/base/panic.hpp"

namespace kvq::python {

// Made on first use, as no Python string can exist before the interpreter runs. `release` gives
// the reference up to `interned_`, so callers borrow it. The interpreter lock is needed, also
// because it guards this unsynchronised write.
PyObject* MethodName::interned() {
  if (interned_ == nullptr) interned_ = py::check(PyUnicode_InternFromString(text_)).release();
  return interned_;
}

namespace method {
MethodName register_{"register"}, describe{"describe"}, observe{"observe"};
MethodName initialize{"initialize"}, consume{"consume"};
MethodName build_tx_payload{"build_tx_payload"}, execute_tx{"execute_tx"}, protocol_id{"id"};
MethodName factory_id{"id"}, simulation_schema{"simulation_schema"}, backtest_schema{"backtest_schema"},
    common_schema{"common_schema"}, build{"build"};
MethodName next{"next"}, generator_id{"id"};
}  // namespace method

namespace {
// The most any user method takes: a factory's build.
constexpr std::size_t kMaxArguments = 5;

// The order within a group matters: testing stops at the first failure, so it decides which method
// an error names when several are missing.
const std::array observable_group{&method::register_, &method::describe, &method::observe};
const std::array consumer_group{&method::initialize, &method::consume};
const std::array protocol_group{&method::build_tx_payload, &method::execute_tx, &method::protocol_id};
const std::array factory_group{&method::factory_id, &method::simulation_schema, &method::backtest_schema,
                               &method::common_schema, &method::build};
const std::array generator_group{&method::next, &method::generator_id};
}  // namespace

const MethodGroup observable_methods{observable_group};
const MethodGroup observable_consumer_methods{consumer_group};
const MethodGroup protocol_methods{protocol_group};
const MethodGroup factory_methods{factory_group};
const MethodGroup generator_methods{generator_group};

// An interrupt is also passed to `keep_interrupt`, since the error returned here goes on as an
// ordinary callback failure. Must run while the exception is still pending.
py::PyErr fetch_callback_error() {
  py::PyErr error = py::PyErr::fetch();
  if (py::is_interrupt(error)) py::keep_interrupt(error);
  return error;
}

// If formatting itself fails at some step, that newer failure is returned with kind Binding in
// place of the original error.
py::BindingLayerError format_python_traceback(py::PyErr error) {
  auto binding = [](py::PyErr failure) {
    return py::BindingLayerError::python(py::BindingErrorKind::Binding, std::move(failure));
  };
  py::Ref module = py::Ref::steal(PyImport_ImportModule("traceback"));
  if (!module) return binding(py::PyErr::fetch());
  py::Ref format = py::Ref::steal(PyObject_GetAttrString(module.get(), "format_exception"));
  if (!format) return binding(py::PyErr::fetch());
  // Works on a copy, because the original is still needed for the final result.
  py::Ref instance = py::PyErr(error).value();
  if (!instance) return binding(py::PyErr::fetch());
  // Passing the exception alone is a form `format_exception` accepts from Python 3.10 on.
  py::Ref lines = py::Ref::steal(PyObject_CallOneArg(format.get(), instance.get()));
  if (!lines) return binding(py::PyErr::fetch());
  auto text = read_result([&] {
    std::string joined;
    for (const std::string& line : py::from_python<std::vector<std::string>>(lines.get())) joined += line;
    return joined;
  });
  if (!text) return std::move(text.error());
  return py::BindingLayerError::stack_binding(std::move(error), std::move(*text));
}

Bound<py::Ref> call_method(PyObject* object, MethodName& name, std::initializer_list<PyObject*> args) {
  // The receiver and the arguments in one vector: no tuple, no bound method.
  std::array<PyObject*, kMaxArguments + 1> vector{object};
  // Has to come before the copy, which would otherwise write past the array.
  if (args.size() > kMaxArguments) kvq::panic("too many arguments for a call into Python");
  std::copy(args.begin(), args.end(), vector.begin() + 1);
  // The count includes the receiver: `execute_tx` with three arguments passes 4, and the last two
  // of the six slots stay null and unread. The offset flag lets the callee overwrite the first
  // slot for a while, which is allowed as the array is local and not const.
  PyObject* result = PyObject_VectorcallMethod(name.interned(), vector.data(),
                                               (args.size() + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (result == nullptr) return std::unexpected(format_python_traceback(fetch_callback_error()));
  return py::Ref::steal(result);
}

// Looking an attribute up can run user code, such as a property, so a lookup that raises is
// reported just like a missing name.
Bound<void> check_callable_attrs(PyObject* object, MethodGroup group) {
  for (MethodName* name : group) {
    py::Ref attribute = py::Ref::steal(PyObject_GetAttr(object, name->interned()));
    if (!attribute)
      return std::unexpected(py::BindingLayerError::python(py::BindingErrorKind::Binding, py::PyErr::fetch()));
    if (PyCallable_Check(attribute.get()) == 0)
      return std::unexpected(
          py::BindingLayerError::attr_not_callable(py::BindingErrorKind::AttrNotCallable, name->text()));
  }
  return {};
}

// The reason for a failure is dropped, so an attribute that raises when read counts as absent.
bool has_callable_attrs(PyObject* object, MethodGroup group) { return check_callable_attrs(object, group).has_value(); }

}  // namespace kvq::python
