#pragma once
// Calling a user's Python object by method name, as every engine-side wrapper of a
// Python protocol, generator or factory does: interned names held for the process,
// the receiver and positional arguments in one vector, a raised exception turned
// into StackBinding with the traceback Python's own `traceback` module prints, and
// the test, at construction, that an object offers a group of methods.
#include <expected>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

#include "bind/binding_error.hpp"
#include "bind/ref.hpp"

namespace kvq::python {

// One method name, interned on first use (under the interpreter lock) and kept
// for the life of the process. `text` is what error messages show.
class MethodName {
 public:
  explicit constexpr MethodName(const char* text) : text_(text) {}
  MethodName(const MethodName&) = delete;
  MethodName& operator=(const MethodName&) = delete;

  const char* text() const noexcept { return text_; }
  // Borrowed; throws py::ErrorAlreadySet when the string cannot be made.
  PyObject* interned();

 private:
  const char* text_;
  PyObject* interned_ = nullptr;
};

// The method groups, each in the order its attributes are tested.
using MethodGroup = std::span<MethodName* const>;
extern const MethodGroup observable_methods;           // register, describe, observe
extern const MethodGroup observable_consumer_methods;  // initialize, consume
extern const MethodGroup protocol_methods;             // build_tx_payload, execute_tx, id
extern const MethodGroup factory_methods;              // id, simulation_schema, backtest_schema, common_schema, build
extern const MethodGroup generator_methods;            // next, id

namespace method {
extern MethodName register_, describe, observe, initialize, consume;
extern MethodName build_tx_payload, execute_tx, protocol_id;
extern MethodName factory_id, simulation_schema, backtest_schema, common_schema, build;
extern MethodName next, generator_id;
}  // namespace method

template <class T>
using Bound = std::expected<T, py::BindingLayerError>;

// `object.name(*args)` with the interpreter lock held by the caller. A raised
// exception (or a failed lookup of the method) comes back as StackBinding.
Bound<py::Ref> call_method(PyObject* object, MethodName& name, std::initializer_list<PyObject*> args = {});

// The exception a user's method raised, taken out of the interpreter; a
// KeyboardInterrupt or SystemExit is also kept to reach the caller unwrapped.
py::PyErr fetch_callback_error();

// StackBinding {error, the text of traceback.format_exception(error)}; Binding with
// the failure instead when the traceback cannot be formatted (the error is lost).
py::BindingLayerError format_python_traceback(py::PyErr error);

// Each name of `group` in order: a failed lookup is Binding with its error, an
// attribute that is not callable AttrNotCallable with the name. Calls nothing else.
Bound<void> check_callable_attrs(PyObject* object, MethodGroup group);
// The same test as a flag, the failure discarded.
bool has_callable_attrs(PyObject* object, MethodGroup group);

// Runs `read` (conversions of the binding layer, which raise) and turns a raised
// Python error into the `kind` error carrying it (Binding unless said otherwise).
template <class Read>
auto read_result(Read&& read, py::BindingErrorKind kind = py::BindingErrorKind::Binding)
    -> Bound<std::invoke_result_t<Read>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Read>>) {
      read();
      return {};
    } else {
      return read();
    }
  } catch (const py::ErrorAlreadySet&) {
    return std::unexpected(py::BindingLayerError::python(kind, fetch_callback_error()));
  }
}

}  // namespace kvq::python
